#include "Corvanel/App/ProductionServices.h"

#include "Corvanel/Session/SleepInhibitor.h"
#include "Corvanel/Shell/DistributionEnvironment.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/Error.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/Speech/PocketSphinxModels.h"
#include "Platform/System/AccessibilityTrust.h"
#include "Platform/System/FullUserName.h"

#include <cstdlib>

namespace corvanel {

namespace {

// --- Built: the real implementations, adapted to their seams.

class SoundServerCaptureEngine final : public CaptureEngineService {
public:
    explicit SoundServerCaptureEngine(std::shared_ptr<platform::SoundServer> server) : engine_(std::move(server)) {}

    CaptureEngine::Started start(const std::filesystem::path& folder, CaptureEngine::FailureHandler onFailure,
                                 CaptureEngine::CheckpointHandler onCheckpoint) override {
        return engine_.start(folder, std::move(onFailure), std::move(onCheckpoint));
    }
    std::shared_ptr<Channel<CaptureEngine::PausedAudio>> pause() override { return engine_.pause(); }
    void resume() override { engine_.resume(); }
    std::optional<CaptureEngine::SessionResult> stop() override { return engine_.stop(); }
    std::optional<double> origin() const override { return engine_.origin(); }
    std::vector<Meeting::Pause> pauses() const override { return engine_.pauses(); }
    double sessionSeconds(std::uint64_t hostTime) const override { return engine_.sessionSeconds(hostTime); }

private:
    CaptureEngine engine_;
};

class GrantedMicrophone final : public MicrophoneAccess {
public:
    // The sound server asks no permission; a refused device shows up when the capture starts.
    bool requestAccess() override { return true; }
};

class InstalledSystemSpeech final : public SystemSpeechService {
public:
    // The models of the system recognizer that the desktop's packages installed.
    std::vector<std::string> supportedLocales() override { return platform::PocketSphinxModels::installedLocales(); }
};

// --- Not built yet: each refuses with what the user reads, or answers as a computer without it would.

class LiveCaptionsUnavailable final : public LiveCaptionService {
public:
    bool beginLiveSession() override { return false; }
    std::optional<Streams> start(CaptureEngine::TrackStreams, std::vector<std::string>, std::string) override {
        return std::nullopt;
    }
};

class FinalPassUnavailable final : public FinalPassService {
public:
    FinalPass::Outcome run(const Meeting&, const FinalPass::Options&, const std::filesystem::path&,
                           std::function<void(FinalPass::Progress)>, std::function<void(const FinalPass::Outcome&)>,
                           std::stop_token) override {
        throw Error("Transcription isn’t available in this build of Corvanel yet.");
    }
};

class SpeechModelsUnavailable final : public SpeechModelService {
public:
    bool modelsOnDisk() const override { return false; }
    void download(std::function<void(SessionState::SpeechModelDownload)>, std::stop_token) override {
        throw Error("The speech model can’t be downloaded in this build of Corvanel yet.");
    }
    void removeDownloadedModels() override {}
    void releaseModels() override {}
    void releaseAllModels() override {}
};

class CalendarUnavailable final : public CalendarService {
public:
    Access access() const override { return Access::notAsked; }
    std::optional<Meeting::Event> eventForRecording(Date, const std::optional<Meeting::Origin>&) override {
        return std::nullopt;
    }
    std::optional<Meeting::Event> bestEvent(const Recording&, Date, Date) override { return std::nullopt; }
};

class UnplannedMeetingEventsUnavailable final : public UnplannedMeetingEventService {
public:
    void addUnplannedMeetingEvent(const Meeting&) override {}
    void removeEventsOfDeletedMeetings(const std::vector<Meeting>&, std::function<bool(const UUID&)>) override {}
};

class SyncUnavailable final : public SyncService {
public:
    void requestSync() override {}
    bool missingMediaFiles(const Meeting&) override { return false; }
    void downloadMeeting(const Meeting&, std::stop_token) override {}
    Status status() const override { return Status::off; }
    void downloadAudioIfMissing(const Meeting&, std::stop_token) override {}
    void runHousekeeping() override {}
};

class NoMeetingPlace final : public MeetingPlaceWatch {
public:
    std::optional<Found> look(const std::optional<MeetingHost>&) override { return std::nullopt; }
    void stop() override {}
};

// Until the meeting-application readers exist nothing can be read, though the accessibility bus tells
// truly whether the process could use the tree.
class MeetingAppReadingUnavailable final : public MeetingAppMonitorService {
public:
    bool canReadMeetingApps() override { return false; }
    bool isTrustedForAccessibility() override { return platform::isAccessibilityEnabled(); }
    std::shared_ptr<MeetingSpeakerMonitorService> makeSpeakerMonitor(std::function<double(std::uint64_t)>,
                                                                     std::vector<std::string>, StatusHandler) override {
        return nullptr;
    }
    std::shared_ptr<MeetingPlaceWatch> watchMeetingPlace() override { return std::make_shared<NoMeetingPlace>(); }
    bool isKnownBrowser(const std::string&) override { return false; }
};

class PausedVoicesUnavailable final : public PausedVoiceService {
public:
    void listen(std::shared_ptr<Channel<CaptureEngine::PausedAudio>>, std::function<void(AudioSource)>,
                std::stop_token) override {}
};

class MutedMicrophoneKept final : public MutedMicrophoneService {
public:
    // Until the final pass can rewrite the track, the muted stretches stay in it.
    bool leaveOutMutedMicrophone(const std::vector<SpeakerActivity::Span>&, const Meeting&, double) override {
        return false;
    }
};

class LibraryImportUnavailable final : public LibraryImportService {
public:
    Preview preview(const std::filesystem::path&) override {
        throw Error("Importing a library isn’t available in this build of Corvanel yet.");
    }
    Result importLibrary(const Preview&, std::function<void(std::int64_t, std::int64_t)>, std::stop_token) override {
        throw Error("Importing a library isn’t available in this build of Corvanel yet.");
    }
};

class StorageUsageUnavailable final : public StorageUsageService {
public:
    Snapshot snapshot(const std::filesystem::path&, std::stop_token) override {
        throw Error("Storage use can’t be measured in this build of Corvanel yet.");
    }
};

} // namespace

CaptureEngineFactory ProductionServices::soundServerEngines(std::shared_ptr<platform::SoundServer> server) {
    return [server]() -> std::unique_ptr<CaptureEngineService> {
        return std::make_unique<SoundServerCaptureEngine>(server);
    };
}

CaptureEngineFactory ProductionServices::desktopSoundServerEngines() {
    // One connection to the sound server serves every recording of the run.
    std::shared_ptr<platform::SoundServer> server;
    return [server]() mutable -> std::unique_ptr<CaptureEngineService> {
        if (!server)
            server = std::make_shared<platform::PulseSoundServer>();
        return std::make_unique<SoundServerCaptureEngine>(server);
    };
}

SessionServices ProductionServices::bind(MainQueue& mainQueue, UserDefaults& defaults) {
    SessionServices services;
    services.mainQueue = &mainQueue;
    services.defaults = &defaults;
    services.now = [] { return Date::now(); };
    services.continuousNow = [] { return ContinuousClock::system().now(); };
    services.userFullName = [] { return platform::fullUserName(); };
    services.isSandboxed = [] { return corvanel::isSandboxed(); };
    services.preferredLanguages = [] {
        return corvanel::preferredLanguages([](const char* name) { return std::getenv(name); });
    };
    services.temporaryDirectory = [] { return AppPaths::temporaryDirectory(); };
    services.startsLaunchWork = true;

    services.captureEngines = desktopSoundServerEngines();
    services.microphone = std::make_shared<GrantedMicrophone>();
    services.power = std::make_shared<SleepInhibitor>();
    services.systemSpeech = std::make_shared<InstalledSystemSpeech>();

    services.liveCaptions = std::make_shared<LiveCaptionsUnavailable>();
    services.finalPass = std::make_shared<FinalPassUnavailable>();
    services.speechModels = std::make_shared<SpeechModelsUnavailable>();
    services.calendar = std::make_shared<CalendarUnavailable>();
    services.unplannedMeetingEvents = std::make_shared<UnplannedMeetingEventsUnavailable>();
    services.sync = std::make_shared<SyncUnavailable>();
    services.meetingApps = std::make_shared<MeetingAppReadingUnavailable>();
    services.pausedVoices = std::make_shared<PausedVoicesUnavailable>();
    services.mutedMicrophone = std::make_shared<MutedMicrophoneKept>();
    services.libraryImport = std::make_shared<LibraryImportUnavailable>();
    services.storage = std::make_shared<StorageUsageUnavailable>();
    return services;
}

} // namespace corvanel
