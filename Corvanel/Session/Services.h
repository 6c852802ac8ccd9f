#pragma once

#include "Corvanel/Session/FinalPass.h"
#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Library/LibraryImport.h"
#include "CorvanelCore/MeetingApps/MeetingHost.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelKit/Capture/CaptureEngine.h"
#include "CorvanelKit/Capture/CorvanelStorage.h"
#include "CorvanelKit/Capture/PausedVoices.h"
#include "CorvanelKit/Speech/TranscriptionEvent.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanel {

class MeetingStore;

// The services the session controller works with, each behind an interface of its own so that tests
// drive the controller with fakes (Corvanel/Tests/Session/FakeServices.h). The running application binds
// every one of them in Corvanel/App/ProductionServices; what a test leaves unset gets a null binding.
//
// Threads: unless an operation says otherwise, the controller calls it from a background thread (its
// `inBackground` waits), so an operation may block on I/O; it must not call back into the controller
// except through the main queue. Operations marked "main thread" are cheap and called there.

// One recording's capture engine: the two tracks written to segment files, levels and live audio.
// `CaptureEngine` binds it (`SessionServices::captureEngines` makes one per recording).
class CaptureEngineService {
public:
    virtual ~CaptureEngineService() = default;
    // Makes the track folders under `folder` and starts both sources; throws the sources' errors.
    virtual CaptureEngine::Started start(const std::filesystem::path& folder, CaptureEngine::FailureHandler onFailure,
                                         CaptureEngine::CheckpointHandler onCheckpoint) = 0;
    // The audio heard while paused; none when not running or already paused.
    virtual std::shared_ptr<Channel<CaptureEngine::PausedAudio>> pause() = 0;
    virtual void resume() = 0;
    // Drains and closes both tracks; none when the engine was not running with both writers.
    virtual std::optional<CaptureEngine::SessionResult> stop() = 0;
    // The session time at which the first track started; none before either has.
    virtual std::optional<double> origin() const = 0;
    virtual std::vector<Meeting::Pause> pauses() const = 0;
    // The session time of a host time, on the recording's session clock.
    virtual double sessionSeconds(std::uint64_t hostTime) const = 0;
};

// Makes the capture engine of each new recording.
using CaptureEngineFactory = std::function<std::unique_ptr<CaptureEngineService>()>;

// Whether the user lets Corvanel use the microphone. Desktops without a permission prompt answer true.
class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    virtual bool requestAccess() = 0;
};

// Live captions over the two live audio queues of a recording.
class LiveCaptionService {
public:
    struct Streams {
        std::shared_ptr<Channel<TranscriptionEvent>> microphone;
        std::shared_ptr<Channel<TranscriptionEvent>> system;
        std::function<void(std::vector<std::string>)> updateVocabulary;
        std::function<void(bool)> showsLinesInProgress;
    };

    virtual ~LiveCaptionService() = default;
    // True when the models are on disk and loaded for one more live session; throws a load error.
    virtual bool beginLiveSession() = 0;
    // None when live captions cannot run for this recording. `sessionSeconds` is the recording's clock: the
    // session seconds of a capture's host time, pauses left out.
    virtual std::optional<Streams> start(CaptureEngine::TrackStreams tracks, std::vector<std::string> vocabulary,
                                         std::string localeIdentifier,
                                         std::function<double(std::uint64_t hostTime)> sessionSeconds) = 0;
};

// The final pass of a recorded meeting: turns its tracks into a transcript saved through the store.
class FinalPassService {
public:
    virtual ~FinalPassService() = default;
    // Throws on failure (the earlier transcript stays) and CancellationError once `stop` is requested.
    // `progress` may be called from any thread. `afterSave` is called once, on the pass's thread, right
    // after the transcript was saved, and returns when the controller has taken the outcome in.
    virtual FinalPass::Outcome run(const Meeting& meeting, const FinalPass::Options& options,
                                   const std::filesystem::path& scratchFolder,
                                   std::function<void(FinalPass::Progress)> progress,
                                   std::function<void(const FinalPass::Outcome&)> afterSave, std::stop_token stop) = 0;
};

// The downloaded speech models.
class SpeechModelService {
public:
    virtual ~SpeechModelService() = default;
    // Main thread: the speech model and its aligner are both on disk (a file-system look each time).
    virtual bool modelsOnDisk() const = 0;
    // Every model a pass uses is on disk: the voice-activity model, both speech models and the speaker
    // segmentation model. Looks at the disk; any thread.
    virtual bool allModelsOnDisk() const { return modelsOnDisk(); }
    virtual void download(std::function<void(SessionState::SpeechModelDownload)> progress, std::stop_token stop) = 0;
    virtual void removeDownloadedModels() = 0;

    // --- Letting go of the loaded models (final passes and model removal).
    // Drops the forced aligner, and the speech model unless live captions still use it.
    virtual void releaseModels() = 0;
    // Drops both models even while live captions hold them.
    virtual void releaseAllModels() = 0;
};

// The user's calendars.
class CalendarService {
public:
    enum class Access { notAsked, allowed, denied };
    virtual ~CalendarService() = default;
    // Main thread.
    virtual Access access() const = 0;
    // The event a recording that starts at `start` belongs to; none unless access is allowed.
    virtual std::optional<Meeting::Event> eventForRecording(Date start, const std::optional<Meeting::Origin>& origin) = 0;

    // --- Naming a recorded meeting after its event.
    // A recorded meeting as the calendar matching sees it.
    struct Recording {
        Date start;
        std::optional<Date> end;
        std::optional<std::string> app; // raw value of a known meeting-application kind
        std::optional<std::string> meetCode;
        std::vector<std::string> heard; // names heard in the meeting
        bool operator==(const Recording&) const = default;
    };
    // The event, among those from `from` to `to`, that the recording belongs to; none unless access is
    // allowed or when nothing matches.
    virtual std::optional<Meeting::Event> bestEvent(const Recording& recording, Date from, Date to) = 0;

    // --- Naming earlier recordings after their events.
    // Main thread: `onAllowed` is called, from any thread, each time calendar access becomes allowed.
    // Calendars whose access never changes ignore it.
    virtual void setOnAllowed(std::function<void()> /*onAllowed*/) {}
    // The event each recording belongs to, in the recordings' order; none where nothing matches. Empty
    // unless access is allowed.
    virtual std::vector<std::optional<Meeting::Event>> backfill(const std::vector<Recording>& /*recordings*/) {
        return {};
    }
};

// Calendar events the application adds for meetings that had none.
class UnplannedMeetingEventService {
public:
    virtual ~UnplannedMeetingEventService() = default;
    virtual void addUnplannedMeetingEvent(const Meeting& meeting) = 0;
    // Removes the added events of meetings that are gone and retitles those whose title changed.
    virtual void removeEventsOfDeletedMeetings(const std::vector<Meeting>& meetings,
                                               std::function<bool(const UUID&)> isGone) = 0;
};

// The application's sync driver as the controller uses it.
class SyncService {
public:
    virtual ~SyncService() = default;
    // Main thread, returns at once: scan and send local changes soon.
    virtual void requestSync() = 0;
    // Main thread: media of the meeting is in the cloud library but not here.
    virtual bool missingMediaFiles(const Meeting& meeting) = 0;
    virtual void downloadMeeting(const Meeting& meeting, std::stop_token stop) = 0;

    // --- What final passes and deletions need of sync.
    enum class Status { paused, off, locked, on };
    // Main thread.
    virtual Status status() const = 0;
    // Downloads the meeting's playback file when it is not on disk and media transfer runs; else nothing.
    virtual void downloadAudioIfMissing(const Meeting& meeting, std::stop_token stop) = 0;
    // Purges the cloud data of meetings deleted for good and removes retired audio parts.
    virtual void runHousekeeping() = 0;

    // --- The launch and changes from other devices.
    // Starts sync as the settings ask; returns once it runs or stays off.
    virtual void start() {}
    // Main thread: `onRemoteChange` is called, from any thread, with the meetings that a fetch from the
    // cloud changed here.
    virtual void setOnRemoteChange(std::function<void(std::set<UUID>)> /*onRemoteChange*/) {}
    // Whether this device owns the meeting's record; none while no library sync runs.
    virtual std::optional<bool> isOwnedHere(const UUID& /*meetingID*/) { return std::nullopt; }

    // --- Playback files arriving from the cloud library.
    // Main thread: the running downloads, meeting → the fraction arrived; empty while nothing downloads.
    virtual std::map<UUID, double> downloads() const { return {}; }
    // Main thread: `onChange` is called on the main thread after every change of `downloads`.
    virtual void setOnDownloadsChanged(std::function<void()> /*onChange*/) {}
};

class MeetingSpeakerMonitorService;

// Where a recording's call is held now: which meeting application or browser tab uses the microphone.
// Made by `MeetingAppMonitorService::watchMeetingPlace`; its audio watch runs until `stop`.
class MeetingPlaceWatch {
public:
    // A meeting found by one look.
    struct Found {
        // A meeting application: its kind's raw value as `app` and its identifier, no name. A browser tab:
        // also the meeting's name, and the browser's identifier.
        Meeting::Origin origin;
        // The host for the log: as the audio watch reported it, or the kind followed by " in " and the
        // browser's identifier.
        std::string name;
        bool fromBrowserTab = false;
        // The host to prefer at the next look.
        std::optional<MeetingHost> host;
        bool operator==(const Found&) const = default;
    };

    virtual ~MeetingPlaceWatch() = default;
    // Background thread: the meeting held now, preferring `previous` when it still holds one (a browser
    // is asked for its tabs, with its permission); none when no call is found. Never throws.
    virtual std::optional<Found> look(const std::optional<MeetingHost>& previous) = 0;
    // Main thread: ends the audio watch.
    virtual void stop() = 0;
};

// Watches which applications hold a call, and what the meeting application shows during a recording.
class MeetingAppMonitorService {
public:
    virtual ~MeetingAppMonitorService() = default;
    // Whether meeting applications can be read now: the process may use the accessibility tree and
    // reading is not suspended. May block for a moment (a bus call), so the controller asks it from a
    // background thread.
    virtual bool canReadMeetingApps() = 0;

    // --- Reading the meeting application and where the call is held, during a recording.
    // Background thread: whether the process may use the accessibility tree at all, the quick check a
    // recording that waits for access repeats every 2 s.
    virtual bool isTrustedForAccessibility() = 0;
    // What the monitor read of the meeting application, or none while it finds no meeting.
    using StatusHandler = std::function<void(std::optional<SessionState::MeetingAppStatus>)>;
    // Main thread: a speaker monitor for one recording, not started yet. It times what it sees by
    // `sessionSeconds` (the recording's session seconds of a host time), leaves the user's own names
    // out of the other participants, and calls `onStatus` from its own thread. None without a reader.
    virtual std::shared_ptr<MeetingSpeakerMonitorService>
    makeSpeakerMonitor(std::function<double(std::uint64_t)> sessionSeconds, std::vector<std::string> yourNames,
                       StatusHandler onStatus) = 0;
    // Main thread: starts watching where the call is held, leaving out this application's own audio.
    virtual std::shared_ptr<MeetingPlaceWatch> watchMeetingPlace() = 0;
    // Whether the identifier is a known browser's.
    virtual bool isKnownBrowser(const std::string& bundleID) = 0;
};

// What the meeting application showed during one recording, as its speaker monitor follows it. Made by the
// meeting-application reading of the recording; the pause road pauses and resumes it, the stop road
// finishes it.
class MeetingSpeakerMonitorService {
public:
    virtual ~MeetingSpeakerMonitorService() = default;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends the monitor's looks; the speaking activity recorded (session seconds), or none.
    virtual std::optional<SpeakerActivity> finish() = 0;
    // Begins the looks; a monitor paused before it starts stays paused until resumed.
    virtual void start() = 0;
    // Any thread: the speaking activity recorded so far (session seconds), or none.
    virtual std::optional<SpeakerActivity> currentActivity() = 0;
    // The speaker the application showed between two session times, or none.
    virtual std::optional<SessionState::LiveSpeaker> activity(double start, double end) = 0;
};

// Leaves out of a stopped call's microphone track what was said while the meeting application showed the
// user muted, before the final pass hears it.
class MutedMicrophoneService {
public:
    virtual ~MutedMicrophoneService() = default;
    // Silences the track in the muted spans (seconds on the meeting's timeline; the track starts at
    // `microphoneStart`); true when the track holds nothing of them any more (also when there was nothing
    // to do), so the final pass need not do it again; false when it could not be rewritten.
    virtual bool leaveOutMutedMicrophone(const std::vector<SpeakerActivity::Span>& muted, const Meeting& meeting,
                                         double microphoneStart) = 0;
};

// Listens for voices on the audio heard while a recording is paused.
class PausedVoiceService {
public:
    virtual ~PausedVoiceService() = default;
    // Runs until the stream ends or `stop` is requested, calling `onSpeech` with each event of a voice: its
    // track, the host times it began and was heard until, and whether it is over.
    virtual void listen(std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio,
                        std::function<void(const PausedVoices::Speech&)> onSpeech, std::stop_token stop) = 0;
};

// Keeps the computer awake while something is recorded or transcribed.
class PowerActivityService {
public:
    virtual ~PowerActivityService() = default;
    // Main thread, returns at once; the activity holds until `end`. Taking it may fail silently: the
    // computer then sleeps as it would anyway.
    virtual void begin(const std::string& reason) = 0;
    virtual void end() = 0;
};

// --- Library import and storage use.

// Brings the meetings of another library folder into this one. The preview carries the file trees the
// import checks again before each copy, so the controller hands the store's own preview back to it.
class LibraryImportService {
public:
    using Preview = MeetingLibraryImportPreview;
    using Result = MeetingLibraryImportResult;

    virtual ~LibraryImportService() = default;
    // Reads the chosen folder and writes nothing.
    virtual Preview preview(const std::filesystem::path& folder) = 0;
    // Copies each previewed meeting, calling `progress` (completed, total) from its thread as it goes;
    // once `stop` is requested it ends before the next meeting.
    virtual Result importLibrary(const Preview& preview, std::function<void(std::int64_t, std::int64_t)> progress,
                                 std::stop_token stop) = 0;
    // At launch: removes the staging folder an interrupted import left in the library, never touching its
    // meetings. Throws when it cannot.
    virtual void tidyImportStaging() {}
};

// How much room the library and the downloaded models take.
class StorageUsageService {
public:
    using Snapshot = CorvanelStorage::Snapshot;
    virtual ~StorageUsageService() = default;
    virtual Snapshot snapshot(const std::filesystem::path& libraryRoot, std::stop_token stop) = 0;
};

// The system speech recognizer that live captions fall back on.
class SystemSpeechService {
public:
    virtual ~SystemSpeechService() = default;
    // The locales ("en_US") its installed speech models cover.
    virtual std::vector<std::string> supportedLocales() = 0;
};

// Everything above, together with the main queue, the user defaults and the clock.
struct SessionServices {
    MainQueue* mainQueue = nullptr;
    UserDefaults* defaults = nullptr;
    // The wall-clock date now; `Date::now` unless a test sets the time.
    std::function<Date()> now = [] { return Date::now(); };

    CaptureEngineFactory captureEngines;
    std::shared_ptr<MicrophoneAccess> microphone;
    std::shared_ptr<LiveCaptionService> liveCaptions;
    std::shared_ptr<FinalPassService> finalPass;
    std::shared_ptr<SpeechModelService> speechModels;
    std::shared_ptr<CalendarService> calendar;
    std::shared_ptr<UnplannedMeetingEventService> unplannedMeetingEvents;
    std::shared_ptr<SyncService> sync;
    std::shared_ptr<MeetingAppMonitorService> meetingApps;
    std::shared_ptr<PausedVoiceService> pausedVoices;
    std::shared_ptr<PowerActivityService> power;

    // --- Final passes and library actions.
    std::shared_ptr<LibraryImportService> libraryImport;
    std::shared_ptr<StorageUsageService> storage;
    // Where final passes keep their scratch folders: the per-user temporary folder unless a test sets one.
    std::function<std::filesystem::path()> temporaryDirectory;
    // --- The roads of a recording.
    std::shared_ptr<MutedMicrophoneService> mutedMicrophone;
    // The continuous clock now (time since an arbitrary origin), for throttles; the system's unless a test
    // moves it.
    std::function<std::chrono::nanoseconds()> continuousNow;
    // The user's full name as the system gives it, an extra word of every meeting's vocabulary.
    std::function<std::string()> userFullName;
    // Whether the application runs sandboxed (`isSandboxed`, inside a Flatpak) unless a test says.
    std::function<bool()> isSandboxed;
    // Capture engines over the given sound server; `nullBindings` uses the desktop's default one.
    // --- The launch work.
    // Whether the controller starts its launch work when it is made; tests of other work leave it out.
    bool startsLaunchWork = true;
    std::shared_ptr<SystemSpeechService> systemSpeech;
    // The user's preferred languages, most preferred first ("de-DE"); the session's unless a test sets them.
    std::function<std::vector<std::string>()> preferredLanguages;
    static CaptureEngineFactory soundServerEngines(std::shared_ptr<platform::SoundServer> server);
    // The muted microphone left out of the library's own segment files, as the call pass does it.
    static std::shared_ptr<MutedMicrophoneService> silencedMicrophone(MeetingStore& store);

    // The tests' fallback for every service they leave unset, as a binding that does nothing or refuses:
    // no live captions, no final pass, no speech models, no calendar access, no sync, no meeting-app
    // reading, no listening while paused and no power activity; the capture engine on the sound server.
    // Services already set are kept. The running application binds them all in ProductionServices.
    static SessionServices nullBindings(SessionServices services);
};

} // namespace corvanel
