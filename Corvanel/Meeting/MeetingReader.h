#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "Corvanel/Library/TranscriptFindModel.h"
#include "Corvanel/Playback/PlaybackController.h"

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Library/MeetingFindRequest.h"
#include "Corvanel/Meeting/MeetingReaderLibrary.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/MeetingNameSuggestions.h"
#include "CorvanelCore/Model/NameSuggestion.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include "Platform/Audio/AudioPlayer.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>
#endif

namespace corvanel {

// The model of one open meeting page: the transcript as last read, the presentation built from it, the
// names to suggest for its speakers, the find within it, a moment waiting to be played, and the find
// request that opened the page, applied once. Its speaker edits go to the library and read the transcript
// again afterwards.
//
// Two keyed tasks keep it current, each cancelled and started again when its key changes:
// - the load, keyed by `loadKey` of the page's meeting (`setMeeting`), builds the presentation off the
//   main thread and applies a pending request; a build whose task was cancelled meanwhile is dropped, so
//   staleness needs no generation check;
// - the find, keyed by whether find shows, the presentation's id and the query, finds the query off the
//   main thread and lets the find state adopt the result.
//
// Main thread only. The edits run in the library's task group, not tied to the page: leaving the page
// does not cancel an edit in flight, and its reload is skipped once the reader is gone.
class MeetingReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library window for a meeting page")
    Q_PROPERTY(corvanel::PlaybackController* playback READ playback CONSTANT)
    Q_PROPERTY(corvanel::TranscriptFindModel* find READ find CONSTANT)
    Q_PROPERTY(qint64 documentGeneration READ documentGeneration NOTIFY documentGenerationChanged)
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY documentChanged)
    Q_PROPERTY(bool hasPresentation READ hasPresentation NOTIFY presentationChanged)
    // Seconds, or undefined while no moment waits.
    Q_PROPERTY(QVariant momentToPlay READ momentToPlayValue NOTIFY momentToPlayChanged)

public:
    using Presentation = std::shared_ptr<const TranscriptPresentation>;

    MeetingReader(MeetingReaderLibrary& library, std::optional<MeetingFindRequest> request, UserDefaults& defaults,
                  platform::AudioPlayerFactory makePlayer, QObject* parent = nullptr);
    ~MeetingReader() override;

    MeetingReaderLibrary& library() const noexcept { return library_; }
    PlaybackController* playback() noexcept { return &playback_; }
    TranscriptFindModel* find() noexcept { return &find_; }
    const std::optional<TranscriptDocument>& document() const noexcept { return document_; }
    bool hasDocument() const noexcept { return document_.has_value(); }
    std::int64_t documentGeneration() const noexcept { return documentGeneration_; }
    const Presentation& presentation() const noexcept { return presentation_; }
    bool hasPresentation() const noexcept { return presentation_ != nullptr; }
    const MeetingNameSuggestions& names() const noexcept { return names_; }
    const std::optional<double>& momentToPlay() const noexcept { return momentToPlay_; }
    void setMomentToPlay(std::optional<double> moment);
    QVariant momentToPlayValue() const { return momentToPlay_ ? QVariant(*momentToPlay_) : QVariant(); }
    const std::optional<MeetingFindRequest>& request() const noexcept { return request_; }
    bool appliedRequest() const noexcept { return appliedRequest_; }

    // The identity of the load: the document's generation, the user's name and whether the meeting was
    // recorded in a room, joined by U+0000.
    std::string loadKey(const Meeting& meeting) const;
    // Brings the presentation up to date with the document; `stop` is the keyed task's.
    Task<void> load(Meeting meeting, std::stop_token stop = {});
    // Every call raises the generation, so the load runs again; none also drops the presentation.
    void setDocument(std::optional<TranscriptDocument> document);
    Task<void> loadNames(Meeting meeting);
    // Reads the transcript and then the names again.
    Task<void> reload(Meeting meeting);
    // Seeks, without a reveal, to the waiting moment once playback has loaded; else the moment keeps waiting.
    Q_INVOKABLE void playMoment();

    // The three edits: each starts its work and returns at once.
    void renameSpeaker(const TranscriptPresentation::SpeakerSummary& summary, const std::string& name,
                       const Meeting& meeting);
    void correctParagraph(std::vector<UUID> lines, const std::string& name, const Meeting& meeting);
    void notYou(const TranscriptPresentation::SpeakerSummary& summary, const Meeting& meeting);

    // Shows find and asks for the focus of its field; nothing before a presentation exists.
    Q_INVOKABLE void showFind();
    // For copy and export: the current presentation when it is of the document and options of now, else
    // one built here and now; none without a document.
    Presentation presentationForCopy(const Meeting& meeting) const;
    TranscriptPresentation::Options nameOptions(const Meeting& meeting) const;
    std::vector<NameSuggestion> nameSuggestions(const TranscriptPresentation::SpeakerSummary& summary) const {
        return summary.nameSuggestions(names_);
    }

    // Applies the request once, as soon as a presentation exists.
    void applyFindRequest(const std::optional<TranscriptPresentation::FindResult>& precomputed);
    // The find of a pending text request, off the main thread; none when there is nothing to find or the
    // find was stopped.
    Task<std::optional<TranscriptPresentation::FindResult>> findForRequest(Presentation presentation,
                                                                          std::stop_token stop = {});
    // A request the page was re-targeted to, to be applied once again: the page calls `applyFindRequest`
    // next.
    void setRequest(std::optional<MeetingFindRequest> request);

    // The meeting the page shows now: keys the load task.
    void setMeeting(const Meeting& meeting);
    const std::string& findKey() const noexcept { return findTaskKey_; }

signals:
    void documentChanged();
    void documentGenerationChanged();
    void presentationChanged();
    void namesChanged();
    void momentToPlayChanged();

private:
    using Alive = std::weak_ptr<MeetingReader*>;

    void setPresentation(Presentation presentation);
    void setNames(MeetingNameSuggestions names);
    void followLoadKey();
    void followFindKey();
    Task<void> runFind(Presentation presentation, std::stop_token stop);
    // Starts an edit in the library's task group.
    void startEdit(std::vector<std::pair<SpeakerID, std::string>> renames, std::optional<std::vector<UUID>> lines,
                   LineOwner target, Meeting meeting);

    static MeetingReader* reader(const Alive& alive);
    static Task<void> reloadFor(MeetingReaderLibrary* library, Alive alive, Meeting meeting);
    static Task<void> loadNamesFor(MeetingReaderLibrary* library, Alive alive, Meeting meeting);
    static Task<void> renameYouTask(MeetingReaderLibrary* library, std::string name);
    static Task<void> edit(MeetingReaderLibrary* library, Alive alive,
                           std::vector<std::pair<SpeakerID, std::string>> renames,
                           std::optional<std::vector<UUID>> lines, LineOwner target, Meeting meeting);

    MeetingReaderLibrary& library_;
    MainQueue& mainQueue_;
    PlaybackController playback_;
    TranscriptFindModel find_;
    std::optional<TranscriptDocument> document_;
    std::int64_t documentGeneration_ = 0;
    Presentation presentation_;
    MeetingNameSuggestions names_;
    std::optional<double> momentToPlay_;
    std::optional<MeetingFindRequest> request_;
    bool appliedRequest_ = false;

    std::optional<Meeting> meeting_;
    TaskHandle loadTask_;
    std::string loadTaskKey_;
    TaskHandle findTask_;
    std::string findTaskKey_;

    std::shared_ptr<MeetingReader*> alive_ = std::make_shared<MeetingReader*>(this);
    BackgroundThreads background_;
    // Last: its tasks go first, while everything they use still exists.
    TaskGroup tasks_;
};

} // namespace corvanel
