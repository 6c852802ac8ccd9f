#pragma once

#include <QObject>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/LiveVoiceAppNames.h"
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#endif

namespace corvanel {

// The live captions of one recording: the finished lines of both tracks, the line still being heard on
// each, and the speaker to show for each line. The session controller is its only writer; views read it.
// Main thread only; every signal fires only on a real change, once per entry changed.
//
// Who is shown: in a call (any system line) a microphone line is the user's; a system line shows the
// meeting application's speaker for that very line if there was one, else its voice's label: the
// participant who clearly leads the voice in the application, else the voice's remembered name, else
// "Speaker n". In a room recording (microphone only) the room rules of the live voices decide.
// Views rebuild cached names when the count of `lines` or `speakerRevision` changes.
class LiveCaptions : public QObject {
    Q_OBJECT

public:
    using State = SessionState::LiveCaptionState;
    using LiveSpeaker = SessionState::LiveSpeaker;

    explicit LiveCaptions(State state = State::inactive, QObject* parent = nullptr);

    // --- What views observe.
    // Only ever appended to, in order of arrival.
    const std::vector<Utterance>& lines() const noexcept { return lines_; }
    const std::map<AudioSource, Utterance>& inProgress() const noexcept { return inProgress_; }
    State state() const noexcept { return state_; }
    void setState(State state);
    bool followLanguages() const noexcept { return followLanguages_; }
    void setFollowLanguages(bool follow);
    // By line id; a line without an entry shows its default (the user on the microphone, no name otherwise).
    const std::map<UUID, LiveSpeaker>& speakers() const noexcept { return speakers_; }
    std::int64_t speakerRevision() const noexcept { return speakerRevision_; }
    // The meeting application's speaker of the system track's unfinished line.
    const std::optional<LiveSpeaker>& inProgressSpeaker() const noexcept { return inProgressSpeaker_; }
    void setInProgressSpeaker(std::optional<LiveSpeaker> speaker);

    // --- Bookkeeping, written only through the operations below.
    const std::map<UUID, std::int64_t>& voices() const noexcept { return voices_; }
    const std::map<std::int64_t, std::string>& voiceNames() const noexcept { return voiceNames_; }
    const std::map<UUID, LiveSpeaker>& appNamed() const noexcept { return appNamed_; }
    const LiveVoiceAppNames& voiceAppNames() const noexcept { return voiceAppNames_; }
    const std::set<UUID>& voiceLabelled() const noexcept { return voiceLabelled_; }
    const std::set<UUID>& someoneElse() const noexcept { return someoneElse_; }
    bool microphoneReady() const noexcept { return microphoneReady_; }
    bool systemReady() const noexcept { return systemReady_; }

    // --- Operations.
    // The end of the newest line of the source; 0 without one.
    double lastLineEnd(AudioSource source) const;
    // A system line with a new start forgets the application's speaker of the one before.
    void showInProgress(const Utterance& line);
    void clearInProgress(AudioSource source);
    // Adds a finished line; a system line takes the application's in-progress speaker, and the first one
    // turns the recording into a call, which ends the room labels.
    void appendLine(const Utterance& line);
    // The room rules over the microphone lines.
    void refreshSpeakers();
    // The line of the source running from start to end was said by the voice; none such changes nothing.
    void assignVoice(std::int64_t voice, AudioSource source, double start, double end);
    // The microphone line running from start to end is not the user's voice.
    void markSomeoneElse(double start, double end);
    // A remembered name for the voice.
    void nameVoice(std::int64_t voice, const std::string& name);
    // The meeting application showed the speaker over the whole of a finished system line.
    void nameVoiceFromApp(const LiveSpeaker& speaker, const Utterance& line);
    LiveSpeaker voiceLabel(std::int64_t voice) const;
    // Every voice-labelled line of the voice follows the voice's current label.
    void relabelVoice(std::int64_t voice);
    void markReady(AudioSource source);

    // The newest line of the source whose start and end each lie within 1 ms of the given ones.
    static std::optional<Utterance> findCaptionUtterance(const std::vector<Utterance>& lines, AudioSource source,
                                                         double start, double end);

signals:
    void linesChanged();
    void inProgressChanged();
    void stateChanged();
    void followLanguagesChanged();
    void speakersChanged();
    void speakerRevisionChanged();
    void inProgressSpeakerChanged();

private:
    // Sets or (with none) removes the line's entry; true when it changed.
    bool setSpeaker(const UUID& line, const std::optional<LiveSpeaker>& speaker);
    void raiseSpeakerRevision();

    std::vector<Utterance> lines_;
    std::map<AudioSource, Utterance> inProgress_;
    State state_;
    bool followLanguages_ = false;
    std::map<UUID, LiveSpeaker> speakers_;
    std::int64_t speakerRevision_ = 0;
    std::optional<LiveSpeaker> inProgressSpeaker_;
    std::map<UUID, std::int64_t> voices_;
    std::map<std::int64_t, std::string> voiceNames_;
    std::map<UUID, LiveSpeaker> appNamed_;
    LiveVoiceAppNames voiceAppNames_;
    std::set<UUID> voiceLabelled_;
    std::set<UUID> someoneElse_;
    bool microphoneReady_ = false;
    bool systemReady_ = false;
};

} // namespace corvanel
