/*
 * Assembles the session's services from the application's implementations and makes the factory
 * for playback players. The bundle keeps the addresses of the caller's main queue and defaults, so
 * both must outlive it. What is set in bind passes through nullBindings at the end. The player
 * factory stands apart from the bundle and keeps its own lazily made sound connection.
 */
#include "Corvanel/App/ProductionServices.h"

#include "Corvanel/App/CallPassService.h"
#include "Corvanel/App/DesktopMeetingApps.h"
#include "Corvanel/App/HeldSpeechModels.h"
#include "Corvanel/App/MeasuredStorageUsage.h"
#include "Corvanel/App/PausedVoiceListener.h"
#include "Corvanel/App/SpeechModelCaptions.h"
#include "Corvanel/App/StoreLibraryImport.h"
#include "Corvanel/Calendar/CalendarAccess.h"
#include "Corvanel/Calendar/UnplannedMeetingEvents.h"
#include "Corvanel/Session/SleepInhibitor.h"
#include "Corvanel/Sync/SyncController.h"
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "Platform/Audio/FilePlayer.h"
#include "Platform/Audio/PulseSoundServer.h"

#include <memory>
#include <mutex>

namespace corvanel {

SessionServices ProductionServices::bind(MainQueue& mainQueue, UserDefaults& defaults, MeetingStore& store) {
    SessionServices services;
    services.mainQueue = &mainQueue;
    services.defaults = &defaults;
    services.now = [] { return Date::now(); };
    services.startsLaunchWork = true;
    services.power = std::make_shared<SleepInhibitor>();
    services.storage = std::make_shared<MeasuredStorageUsage>();
    services.libraryImport = std::make_shared<StoreLibraryImport>(store);
    services.pausedVoices =
        std::make_shared<PausedVoiceListener>(SpeechModelFiles(SpeechModelFiles::defaultModelsFolder(), {}));
    services.mutedMicrophone = SessionServices::silencedMicrophone(store);
    services.finalPass = std::make_shared<CallPassService>(store, defaults);
    services.meetingApps = std::make_shared<DesktopMeetingApps>();
    services.speechModels = std::make_shared<HeldSpeechModels>(defaults);
    services.liveCaptions = std::make_shared<SpeechModelCaptions>(QwenTranscriber::shared(), defaults, store,
                                                                  SpeechModelCaptions::identifiedVoices());
    // Kept under its own type because the event writer needs a CalendarAccess, not the interface
    // stored in the services.
    auto calendar = std::make_shared<CalendarAccess>(mainQueue, CalendarAccess::Options{});
    services.calendar = calendar;
    // Holds the calendar access it writes through.
    services.unplannedMeetingEvents = std::shared_ptr<UnplannedMeetingEvents>(
        new UnplannedMeetingEvents(defaults, *calendar), [calendar](UnplannedMeetingEvents* events) { delete events; });
    // The settings window's Sync pane drives this same object.
    services.sync = std::make_shared<SyncController>(store, mainQueue, SyncController::production(defaults));
    // Has to come last, as the struct is moved away here.
    return SessionServices::nullBindings(std::move(services));
}

platform::AudioPlayerFactory ProductionServices::playbackPlayers() {
    // Players are made on background threads, two at once when loads overlap.
    struct Connection {
        // Guards the pointer below, so overlapping first loads cannot open two connections.
        std::mutex mutex;
        std::shared_ptr<platform::SoundOutput> server;
    };
    // Shared ownership lets the connection outlive this function and serve all copies of the
    // factory.
    auto connection = std::make_shared<Connection>();
    return [connection](const std::filesystem::path& file) -> std::unique_ptr<platform::AudioPlayer> {
        std::shared_ptr<platform::SoundOutput> server;
        {
            std::lock_guard lock(connection->mutex);
            // If making the server throws, the pointer stays empty and the next player tries
            // again.
            if (!connection->server)
                connection->server = std::make_shared<platform::PulseSoundServer>();
            server = connection->server;
        }
        // Made outside the lock, so one file's opening does not delay another load.
        return std::make_unique<platform::FilePlayer>(server, file);
    };
}

} // namespace corvanel
