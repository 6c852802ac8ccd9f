#pragma once

#include <QObject>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/Utterance.h"
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#endif

namespace corvanel {

// The live captions of one recording: the finished lines of both tracks, the line still being heard on
// each, and who said what as far as the live voices tell. Main thread only; every signal fires only on a
// real change.
//
// Speakers: a microphone line is the user's ("you", "You") unless it was heard as someone else; a line
// with a live voice n is "live-n", shown with the name that voice was given or "Speaker n".
class LiveCaptions : public QObject {
    Q_OBJECT

public:
    using State = SessionState::LiveCaptionState;
    using LiveSpeaker = SessionState::LiveSpeaker;

    explicit LiveCaptions(bool followLanguages = false, QObject* parent = nullptr);

    const std::vector<Utterance>& lines() const noexcept { return lines_; }
    const std::map<AudioSource, Utterance>& inProgress() const noexcept { return inProgress_; }
    const std::optional<LiveSpeaker>& inProgressSpeaker() const noexcept { return inProgressSpeaker_; }
    // By line id.
    const std::map<UUID, LiveSpeaker>& speakers() const noexcept { return speakers_; }
    State state() const noexcept { return state_; }
    void setState(State state);
    bool followLanguages() const noexcept { return followLanguages_; }
    void setFollowLanguages(bool follow);

    std::map<std::int64_t, std::string> voiceNames;
    std::set<UUID> someoneElse;
    std::int64_t speakerRevision = 0;
    bool microphoneReady = false;
    bool systemReady = false;

    void showInProgress(const Utterance& line);
    void clearInProgress(AudioSource source);
    void setInProgressSpeaker(std::optional<LiveSpeaker> speaker);
    // Replaces a line of the same id, clears its source's line in progress and updates the speakers.
    void appendLine(const Utterance& line);
    // The end of the latest line of the source; 0 without one.
    double lastLineEnd(AudioSource source) const;
    // The lines of the source that lie mostly within [start, end] were said by the voice.
    void assignVoice(std::int64_t voice, AudioSource source, double start, double end);
    void relabelVoice(std::int64_t voice);
    void refreshSpeakers();
    // The meeting application named who said the line: its voice takes that name.
    void nameVoiceFromApp(const LiveSpeaker& speaker, const Utterance& line);

    // The latest line of the source whose start and end each lie less than 1 ms from the given ones.
    static std::optional<Utterance> findCaptionUtterance(const std::vector<Utterance>& lines, AudioSource source,
                                                         double start, double end);

signals:
    void linesChanged();
    void inProgressChanged();
    void inProgressSpeakerChanged();
    void speakersChanged();
    void stateChanged();
    void followLanguagesChanged();

private:
    std::optional<LiveSpeaker> speakerOf(const Utterance& line) const;

    std::vector<Utterance> lines_;
    std::map<AudioSource, Utterance> inProgress_;
    std::optional<LiveSpeaker> inProgressSpeaker_;
    std::map<UUID, LiveSpeaker> speakers_;
    std::map<UUID, std::int64_t> lineVoices_;
    State state_ = State::inactive;
    bool followLanguages_ = false;
};

} // namespace corvanel
