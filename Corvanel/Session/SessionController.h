#pragma once

#include <QObject>
#include <QString>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Session/ErrorRecovery.h"
#include "Corvanel/Session/FinalPass.h"
#include "Corvanel/Session/LevelHistory.h"
#include "Corvanel/Session/PassQueue.h"
#include "Corvanel/Session/RecordingLifecycle.h"
#include "Corvanel/Session/RecordingSession.h"
#include "Corvanel/Session/Services.h"
#include "Corvanel/Session/SessionState.h"
#include "Corvanel/Settings/SettingsTab.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/MeetingLibraryIssue.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/LineOwner.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include <chrono>
#include <exception>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>
#endif

namespace corvanel {

// The application's one controller of recording, processing and library actions, read by every view.
//
// Main thread only. Every observed field has a signal of its own that fires only when the stored value
// really changed (derived values too: `isPaused`, `effectiveRecordingStart`, `liveMeetingID` and
// `leavesOutMutedMicrophoneNow` signal when a change of what they derive from changes them).
//
// Work that waits is a coroutine (`Task`) on the main thread: it hops to a background thread for the
// store and the services (`inBackground`), comes back through the main queue, and re-checks after every
// wait that the recording it works for is still the current one. The controller's task group owns every
// task it and its lifecycle start, so destroying the controller ends them.
//
// The recording itself, its phase, roads and the work beside it, is a `RecordingLifecycle` of the
// controller's, which publishes its changes as the controller's own; the library list operations are in
// SessionControllerLibrary.cpp.
class SessionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isIdle READ isIdle NOTIFY phaseChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(bool hasReadLibrary READ hasReadLibrary NOTIFY hasReadLibraryChanged)
    Q_PROPERTY(qint64 libraryRevision READ libraryRevision NOTIFY libraryRevisionChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString errorRecoveryTitle READ errorRecoveryTitle NOTIFY errorRecoveryChanged)
    Q_PROPERTY(bool showingRecordingConsent READ showingRecordingConsent WRITE setShowingRecordingConsent NOTIFY
                   showingRecordingConsentChanged)

public:
    using Phase = SessionState::Phase;
    using DetectedMeeting = SessionState::DetectedMeeting;
    using MeetingAppReading = SessionState::MeetingAppReading;
    using LiveCaptionState = SessionState::LiveCaptionState;
    using CaptionViewer = SessionState::CaptionViewer;
    using LiveSpeaker = SessionState::LiveSpeaker;
    using ProcessingStatus = SessionState::ProcessingStatus;
    using SpeechModelDownload = SessionState::SpeechModelDownload;
    using ModelRemovalError = SessionState::ModelRemovalError;
    using ErrorRecovery = corvanel::ErrorRecovery;

    struct ImportProgress {
        std::int64_t completed = 0;
        std::int64_t total = 0;
        bool operator==(const ImportProgress&) const = default;
    };
    // Meetings touched by one batch of changes, with a revision that moves on every batch.
    struct RevisedMeetings {
        std::int64_t revision = 0;
        std::set<UUID> meetingIDs;
        bool operator==(const RevisedMeetings&) const = default;
    };

    static constexpr const char* consentKey = "didConfirmRecordingConsent";
    static constexpr const char* leavesOutMutedMicrophoneKey = "leavesOutMutedMicrophone";
    static constexpr const char* busyReason = "Recording or transcribing a meeting";

    // Builds the controller and returns at once; nothing of the library is read here, and the pass queue
    // holds its launch hold until the launch work releases it. The launch work starts here (unless the
    // services leave it out) and runs once the main queue turns. `services` fills its gaps with the null
    // bindings; its main queue and user defaults must outlive the controller.
    SessionController(MeetingStore& store, SessionServices services, bool allowsModelRemoval,
                      bool allowsLibraryImport, QObject* parent = nullptr);
    ~SessionController() override;

    // --- Observed state.
    const Phase& phase() const noexcept { return lifecycle_->phase(); }
    bool isIdle() const noexcept { return phase().kind == Phase::Kind::idle; }
    RecordingSession* recording() const noexcept { return lifecycle_->recording(); }
    const std::vector<Meeting>& meetings() const noexcept { return meetings_; }
    bool hasReadLibrary() const noexcept { return hasReadLibrary_; }
    const std::vector<MeetingLibraryIssue>& libraryIssues() const noexcept { return libraryIssues_; }
    std::int64_t libraryRevision() const noexcept { return libraryRevision_; }
    const std::set<UUID>& deletingMeetingIDs() const noexcept { return deletingMeetingIDs_; }
    bool isRemovingDownloadedModels() const noexcept { return isRemovingDownloadedModels_; }
    void setRemovingDownloadedModels(bool removing);
    bool isImportingLibrary() const noexcept { return isImportingLibrary_; }
    void setImportingLibrary(bool importing);
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    QString errorMessageText() const { return errorMessage_ ? QString::fromStdString(*errorMessage_) : QString(); }
    const std::optional<ErrorRecovery>& errorRecovery() const noexcept { return errorRecovery_; }
    // The title of the recovery button; empty when there is no recovery or no program to open it with.
    QString errorRecoveryTitle() const;
    void setErrorMessage(std::optional<std::string> message);
    void setErrorRecovery(std::optional<ErrorRecovery> recovery);
    LevelHistory& levelHistory() noexcept { return lifecycle_->levelHistory(); }
    const std::optional<DetectedMeeting>& detectedMeeting() const noexcept { return detectedMeeting_; }
    const std::string& localeIdentifier() const noexcept { return localeIdentifier_; }
    void setLocaleIdentifier(std::string identifier);
    bool showingRecordingConsent() const noexcept { return showingRecordingConsent_; }
    void setShowingRecordingConsent(bool showing);
    const std::optional<SettingsTab>& requestedSettingsTab() const noexcept { return requestedSettingsTab_; }
    std::int64_t rememberedVoicesRevision() const noexcept { return rememberedVoicesRevision_; }
    // Every assignment, an equal one too, reads the user's name again.
    void setRememberedVoicesRevision(std::int64_t revision);
    const std::optional<std::string>& yourName() const noexcept { return yourName_; }
    bool isBusyActivityHeld() const noexcept { return busyActivity_; }

    // --- Plain state.
    PassQueue& passes() noexcept { return *passes_; }
    MeetingStore& store() noexcept { return store_; }
    const std::set<CaptionViewer>& captionViewers() const noexcept { return captionViewers_; }
    std::set<UUID> eventsCertain;
    std::set<UUID> mutedMicrophoneLeftOut;
    const bool allowsModelRemoval;
    const bool allowsLibraryImport;

    // --- Hooks.
    std::function<void(const Meeting&)> onTranscriptReady;
    // A recording stopped by itself (a full disk, a device gone), with the message the error row shows.
    std::function<void(const std::string&)> onRecordingStopped;
    // Called on every change of phase, and when an import or a model removal begins or ends.
    std::function<void()> onRecordingStateChange;
    std::function<void()> onSpeech;

    // --- Derived values.
    bool isPaused() const noexcept { return recording() && recording()->pausedAt().has_value(); }
    // While recording: the start moved later by the time spent paused, so timers leave pauses out.
    std::optional<Date> effectiveRecordingStart() const;
    std::optional<UUID> liveMeetingID() const;
    std::vector<Meeting> visibleMeetings() const;
    // Not in Recently Deleted.
    static bool isVisible(const Meeting& meeting);
    bool leavesOutMutedMicrophoneNow() const;
    bool isCurrentRecording(const RecordingSession* session) const noexcept {
        return lifecycle_->isCurrentRecording(session);
    }

    // The user's choice to leave out the microphone while the meeting application shows them muted: on
    // unless the setting holds the Boolean false.
    static bool leavesOutMutedMicrophone(const UserDefaults& defaults);

    // --- The toggle and the consent gate.
    Task<void> toggleRecording();
    Task<void> confirmRecordingConsent();
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void confirmConsent();

    // --- Setters that publish only a real change.
    void setCaptionViewer(bool shown, CaptionViewer viewer);
    void setDetectedMeeting(std::optional<DetectedMeeting> meeting);
    void setRequestedSettingsTab(std::optional<SettingsTab> tab);

    // `preparesPlaybackOnly`: the pass makes the playback file and transcribes nothing.
    void queuePass(const UUID& meetingID, bool resumed, bool preparesPlaybackOnly = false);
    // Clears the error with a nil message.
    void showError(std::optional<std::string> message, std::optional<ErrorRecovery> recovery);
    // Opens the recovery's sound settings; false when there is nothing to open.
    Q_INVOKABLE bool openErrorRecovery();

    // --- The library list.
    Task<void> reloadLibrary();
    void libraryChanged();
    Task<void> refreshMeeting(UUID meetingID);
    void queueNextCompaction();
    // Whether a meeting still owes a compaction; the compaction job's own rule, none until it exists.
    std::function<bool(const Meeting&)> needsCompaction;

    // --- The roads of a recording, passed on to the lifecycle.
    Task<void> startRecording();
    Task<void> stopRecording();
    Task<void> cancelSetup();
    Task<void> pause();
    Task<void> resume();
    // Before the application quits: ends a start under way, stops a recording and waits for a stop road
    // under way, so that nothing recorded is lost and no pass starts. Sets `isTerminating` for good.
    Task<void> finishBeforeQuit(std::stop_token stop = {});
    Task<void> abandonStartForQuit();
    Q_INVOKABLE void pauseRecording();
    Q_INVOKABLE void resumeRecording();

    // The meeting whose recording was stopped last.
    const std::optional<UUID>& recentlyFinishedMeetingID() const noexcept {
        return lifecycle_->recentlyFinishedMeetingID();
    }
    std::function<void(const PausedVoices::Speech&)> onSpeechWhilePaused;

    // What a recording that stopped by itself tells the user.
    static std::string captureFailureMessage(const CaptureEngine::Failure& failure) {
        return RecordingLifecycle::captureFailureMessage(failure);
    }
    // Whether every task ended within the limit; the tasks go on either way.
    Task<bool> raceJoin(std::vector<TaskHandle> tasks, std::chrono::nanoseconds within);
    // Between the tries of a stop road's save that failed.
    static constexpr std::chrono::seconds stopSaveRetry = RecordingLifecycle::stopSaveRetry;

    // Keeps the computer awake while a recording is under way or a pass is queued or running.
    void updateBusyActivity();

    // --- Final passes and compactions (SessionControllerPasses.cpp): the pass queue's two jobs.
    Task<PassQueue::Ending> runFinalPass(PassQueue::Job job, std::stop_token stop);
    Task<PassQueue::Ending> runCompaction(PassQueue::Job job, std::stop_token stop);
    // Enhanced, not yet dealt with in this run, not processing and not being deleted.
    bool meetingNeedsCompaction(const Meeting& meeting) const;
    const std::set<UUID>& compactionChecked() const noexcept { return compactionChecked_; }
    // The launch work calls this once it has read the library: passes may start from then on.
    void releaseLaunchHold() { passes_->setHold(PassQueue::Holds::launch(), false); }
    // Runs `work` on a background thread and answers its result; a stop of `waiting` reaches the work's
    // own stop token, and the answer still waits for the work to end.
    template <typename Work> auto runOffMainActor(std::stop_token waiting, Work work)
        -> Task<std::invoke_result_t<Work&, std::stop_token>>;

    // --- Meeting record upkeep (SessionControllerUpkeep.cpp). Store failures never reach the caller.
    // Derives the title again while it is still the automatic one; whether it changed.
    Task<bool> refreshAutomaticTitle(UUID meetingID, std::optional<Meeting::Origin> origin, bool refreshesList);
    // Stores the calendar event the recorded meeting belongs to, or clears it; whether it changed.
    Task<bool> matchCalendarEvent(UUID meetingID, std::vector<std::string> heard);
    // Stores the activity, whose times are already on the recording's timeline: the speaker monitor times
    // its looks by the engine's session seconds, which count from the first track's start.
    Task<void> saveSpeakerActivity(SpeakerActivity activity, UUID meetingID);
    static bool isMeetingFolderGone(const UUID& meetingID, const std::filesystem::path& libraryRoot);

    // --- Meeting actions (SessionControllerActions.cpp). None throws: failures become the error message.
    std::string deletionMessage(const Meeting& meeting) const;
    // Returns at once; false when the meeting is processing, being recorded or already being deleted.
    bool deleteMeeting(const Meeting& meeting);
    Task<void> setDeletedAt(UUID meetingID, std::optional<Date> date);
    Task<void> renameMeeting(UUID meetingID, std::string title);
    std::vector<Meeting> deletedMeetings() const;

    // --- Speaker, voice and vocabulary actions (SessionControllerActions.cpp).
    Task<void> renameSpeaker(std::string speakerID, std::string name, UUID meetingID);
    Task<void> correctParagraph(std::vector<UUID> lineIDs, LineOwner to, Meeting meeting);
    Task<void> renameYou(std::string name);
    Task<void> forgetVoice(UUID voiceID);
    Task<void> forgetAllVoices();
    Task<void> renameRememberedVoice(RememberedVoice voice, std::string name);
    Task<void> addVocabularyWords(std::vector<std::string> words);
    Task<void> removeVocabularyWord(std::string word);
    std::int64_t vocabularyRevision() const noexcept { return vocabularyRevision_; }
    const RevisedMeetings& renamedTranscripts() const noexcept { return renamedTranscripts_; }

    // --- Library import, storage and the speech models (SessionControllerStorage.cpp). These throw to
    // the calling view; the busy ones throw ModelRemovalError.
    Task<LibraryImportService::Preview> previewLibraryImport(std::filesystem::path folder);
    Task<LibraryImportService::Result> importLibrary(LibraryImportService::Preview preview);
    void cancelLibraryImport();
    // Cancels a running import and returns once it has reset its fields.
    Task<void> stopImportBeforeQuit(std::stop_token stop = {});
    Task<StorageUsageService::Snapshot> measureStorage(std::stop_token stop = {});
    bool canChangeSpeechModels() const noexcept;
    Task<void> downloadSpeechModel();
    // What the Settings window's cancel button does to a running download.
    void cancelSpeechModelDownload();
    Task<void> removeDownloadedModels();
    bool isCancellingLibraryImport() const noexcept { return isCancellingLibraryImport_; }
    const std::optional<ImportProgress>& libraryImportProgress() const noexcept { return libraryImportProgress_; }
    bool isLibraryImportRunning() const noexcept { return static_cast<bool>(libraryImportStop_); }
    const std::optional<SpeechModelDownload>& speechModelDownload() const noexcept { return speechModelDownload_; }
    bool isSpeechModelDownloadRunning() const noexcept { return static_cast<bool>(speechModelDownloadStop_); }
    bool isTerminating() const noexcept { return isTerminating_; }

    // --- The launch work (SessionControllerLaunch.cpp). Neither task is kept from ending by a failure.
    // Starts both launch tasks, as the constructor does unless the services leave the launch out: the
    // first reads the user's name and the library, settles what an earlier run left half done and then
    // releases the launch hold; the second waits for it, resumes the passes a quit or a crash cut short,
    // starts sync and installs the sync and calendar hooks, names earlier recordings after their events
    // once, queues the next compaction and chooses the locale of live captions.
    void startLaunchWork();
    Task<void> openLibraryAtLaunch();
    Task<void> finishLaunch(TaskHandle openLibrary);
    // The journal's cut-short passes (upper-case UUID strings), oldest meeting first.
    Task<void> resumeCutShortPasses(std::vector<std::string> keys);
    // Names the library's earlier recordings after the calendar events they belong to; once at the first
    // launch with calendar access, and again each time access is allowed.
    Task<void> backfillCalendar();
    // A batch of meetings that sync changed from another device.
    Task<void> applyRemoteChanges(std::set<UUID> meetingIDs);
    const TaskHandle& openLibraryTask() const noexcept { return openLibraryTask_; }
    const TaskHandle& finishLaunchTask() const noexcept { return finishLaunchTask_; }
    bool isBackfillingCalendar() const noexcept { return isBackfillingCalendar_; }
    // The meetings of the latest batch from sync, with a revision that moves on every batch.
    const RevisedMeetings& syncedMeetings() const noexcept { return syncedMeetings_; }
    static constexpr const char* calendarBackfilledKey = "calendarBackfilled";
    // How long a meeting stays in Recently Deleted before sync purges it.
    static constexpr double deletedMeetingsKeptFor = 2'592'000;

    // The task group of the controller's work, for the launch work and the roads.
    TaskGroup& tasks() noexcept { return tasks_; }
    BackgroundThreads& background() noexcept { return background_; }
    MainQueue& mainQueue() noexcept { return *services_.mainQueue; }
    SessionServices& services() noexcept { return services_; }

signals:
    void phaseChanged();
    void recordingChanged();
    void meetingsChanged();
    void hasReadLibraryChanged();
    void libraryIssuesChanged();
    void libraryRevisionChanged();
    void deletingMeetingIDsChanged();
    void isRemovingDownloadedModelsChanged();
    void isImportingLibraryChanged();
    void errorMessageChanged();
    void errorRecoveryChanged();
    void detectedMeetingChanged();
    void localeIdentifierChanged();
    void showingRecordingConsentChanged();
    void requestedSettingsTabChanged();
    void rememberedVoicesRevisionChanged();
    void yourNameChanged();
    void isPausedChanged();
    void effectiveRecordingStartChanged();
    void liveMeetingIDChanged();
    void leavesOutMutedMicrophoneNowChanged();
    // Final passes, compactions and library actions.
    void compactionCheckedChanged();
    void vocabularyRevisionChanged();
    void renamedTranscriptsChanged();
    void isCancellingLibraryImportChanged();
    void libraryImportProgressChanged();
    void speechModelDownloadChanged();
    void isTerminatingChanged();
    void recentlyFinishedMeetingIDChanged();
    void syncedMeetingsChanged();

private:
    struct Derived {
        bool isPaused = false;
        std::optional<Date> effectiveRecordingStart;
        std::optional<UUID> liveMeetingID;
        bool leavesOutMutedMicrophoneNow = false;
        bool operator==(const Derived&) const = default;
    };

    // The lifecycle's phase changed.
    void recordingStateChanged();
    void setMeetings(std::vector<Meeting> meetings);
    void setHasReadLibrary(bool value);
    void setLibraryIssues(std::vector<MeetingLibraryIssue> issues);
    void setYourName(std::optional<std::string> name);
    void publishDerived();
    Derived derived() const;
    Task<void> readYourName();
    void takeLibrarySnapshot(MeetingLibrarySnapshot snapshot);
    void showUnreadableLibrary(const std::exception& error);

    // Final passes, compactions and library actions.
    Task<void> finishPass(FinalPass::Outcome outcome, std::chrono::steady_clock::time_point start);
    Task<void> matchEventAfterPass(FinalPass::Outcome outcome);
    void setCompactionChecked(std::set<UUID> ids);
    void setDeletingMeetingIDs(std::set<UUID> ids);
    void setVocabularyRevision(std::int64_t revision);
    void setRenamedTranscripts(RevisedMeetings renamed);
    void setCancellingLibraryImport(bool cancelling);
    void setLibraryImportProgress(std::optional<ImportProgress> progress);
    void setSpeechModelDownload(std::optional<SpeechModelDownload> download);
    void setTerminating(bool terminating);
    void requireNotBusy(bool permitted, bool forModelRemoval) const;
    Task<void> runDeletion(Meeting meeting);
    Task<void> eraseMeeting(UUID meetingID);
    void raiseLibraryRevision();
    void setSyncedMeetings(RevisedMeetings synced);
    // Whether sync lets this device name the meetings: for each, true while sync is off, else whether a
    // running library sync says this device owns it (false without one).
    Task<std::vector<bool>> ownedHere(std::vector<UUID> meetingIDs, bool whileSyncIsOff);

    MeetingStore& store_;
    SessionServices services_;

    std::vector<Meeting> meetings_;
    bool hasReadLibrary_ = false;
    std::vector<MeetingLibraryIssue> libraryIssues_;
    std::int64_t libraryRevision_ = 0;
    std::set<UUID> deletingMeetingIDs_;
    bool isRemovingDownloadedModels_ = false;
    bool isImportingLibrary_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<ErrorRecovery> errorRecovery_;
    std::optional<DetectedMeeting> detectedMeeting_;
    std::string localeIdentifier_;
    bool showingRecordingConsent_ = false;
    std::optional<SettingsTab> requestedSettingsTab_;
    std::int64_t rememberedVoicesRevision_ = 0;
    std::optional<std::string> yourName_;
    bool busyActivity_ = false;
    std::set<CaptionViewer> captionViewers_;
    Derived derived_;

    // Final passes, compactions and library actions.
    std::set<UUID> compactionChecked_;
    std::int64_t vocabularyRevision_ = 0;
    RevisedMeetings renamedTranscripts_;
    bool isCancellingLibraryImport_ = false;
    std::optional<ImportProgress> libraryImportProgress_;
    std::shared_ptr<std::stop_source> libraryImportStop_;
    std::optional<SpeechModelDownload> speechModelDownload_;
    std::shared_ptr<std::stop_source> speechModelDownloadStop_;
    bool isTerminating_ = false;
    // The launch work.
    // The user's name and the library, read on a thread of their own from the moment the launch work
    // starts, so that the read runs while the first windows are built; the first launch task takes it over.
    struct LaunchRead {
        std::optional<std::string> name;
        std::exception_ptr nameError;
        std::optional<MeetingLibrarySnapshot> snapshot;
        std::exception_ptr snapshotError;
    };
    std::future<LaunchRead> launchRead_;
    // Starts that read on the background thread.
    void startLaunchRead();
    Date launchReadStart_;
    std::int64_t launchReadRevision_ = 0;
    TaskHandle openLibraryTask_;
    TaskHandle finishLaunchTask_;
    bool isBackfillingCalendar_ = false;
    RevisedMeetings syncedMeetings_;
    // Tells work that outlives a wait (a pass's hook, late progress) that the controller is gone; its
    // stop reaches the passes still running when the controller goes.
    std::shared_ptr<SessionController*> self_ = std::make_shared<SessionController*>(this);
    std::stop_source lifetime_;

    std::unique_ptr<PassQueue> passes_;
    std::unique_ptr<RecordingLifecycle> lifecycle_;
    BackgroundThreads background_;
    // Last: its tasks go first, while everything they use still exists.
    TaskGroup tasks_;
};

#ifndef Q_MOC_RUN
template <typename Work>
auto SessionController::runOffMainActor(std::stop_token waiting, Work work)
    -> Task<std::invoke_result_t<Work&, std::stop_token>> {
    auto source = std::make_shared<std::stop_source>();
    std::stop_callback follow(waiting, [source] { source->request_stop(); });
    auto run = [work = std::move(work), token = source->get_token()]() mutable { return work(token); };
    co_return co_await inBackground(mainQueue(), background_, std::move(run));
}
#endif

} // namespace corvanel
