#pragma once

#include "Corvanel/Session/Services/CalendarService.h"
#include "Corvanel/Session/Services/CaptureEngineService.h"
#include "Corvanel/Session/Services/FinalPassService.h"
#include "Corvanel/Session/Services/LibraryImportService.h"
#include "Corvanel/Session/Services/LiveCaptionService.h"
#include "Corvanel/Session/Services/MeetingAppMonitorService.h"
#include "Corvanel/Session/Services/MeetingPlaceWatch.h"
#include "Corvanel/Session/Services/MeetingSpeakerMonitorService.h"
#include "Corvanel/Session/Services/MicrophoneAccess.h"
#include "Corvanel/Session/Services/MutedMicrophoneService.h"
#include "Corvanel/Session/Services/PausedVoiceService.h"
#include "Corvanel/Session/Services/PowerActivityService.h"
#include "Corvanel/Session/Services/SpeechModelService.h"
#include "Corvanel/Session/Services/StorageUsageService.h"
#include "Corvanel/Session/Services/SyncService.h"
#include "Corvanel/Session/Services/SystemSpeechService.h"
#include "Corvanel/Session/Services/UnplannedMeetingEventService.h"
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Model/AudioSource.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanel {

class MeetingStore;

// The services the session controller works with, each behind an interface of its own (the headers in
// Corvanel/Session/Services) so that tests drive the controller with fakes
// (Corvanel/Tests/Session/FakeServices.h). The running application binds every one of them in
// Corvanel/App/ProductionServices; what a test leaves unset gets a null binding.
//
// Threads: unless an operation says otherwise, the controller calls it from a background thread (its
// `inBackground` waits), so an operation may block on I/O; it must not call back into the controller
// except through the main queue. Operations marked "main thread" are cheap and called there.

// Every service, together with the main queue, the user defaults and the clock.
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
    // --- The launch work.
    // Whether the controller starts its launch work when it is made; tests of other work leave it out.
    bool startsLaunchWork = true;
    std::shared_ptr<SystemSpeechService> systemSpeech;
    // The user's preferred languages, most preferred first ("de-DE"); the session's unless a test sets them.
    std::function<std::vector<std::string>()> preferredLanguages;
    // Capture engines over the given sound server; `nullBindings` uses the desktop's default one.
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
