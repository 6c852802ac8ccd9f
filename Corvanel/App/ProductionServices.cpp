#include "Corvanel/App/ProductionServices.h"

#include "Corvanel/App/CallPassService.h"
#include "Corvanel/App/HeldSpeechModels.h"
#include "Corvanel/App/MeasuredStorageUsage.h"
#include "Corvanel/App/PausedVoiceListener.h"
#include "Corvanel/Session/SleepInhibitor.h"
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include <memory>

namespace corvanel {

SessionServices ProductionServices::bind(MainQueue& mainQueue, UserDefaults& defaults, MeetingStore& store) {
    SessionServices services;
    services.mainQueue = &mainQueue;
    services.defaults = &defaults;
    services.now = [] { return Date::now(); };
    services.startsLaunchWork = true;
    services.power = std::make_shared<SleepInhibitor>();
    services.storage = std::make_shared<MeasuredStorageUsage>();
    services.pausedVoices =
        std::make_shared<PausedVoiceListener>(SpeechModelFiles(SpeechModelFiles::defaultModelsFolder(), {}));
    services.mutedMicrophone = SessionServices::silencedMicrophone(store);
    services.finalPass = std::make_shared<CallPassService>(store, defaults);
    services.speechModels = std::make_shared<HeldSpeechModels>(defaults);
    return SessionServices::nullBindings(std::move(services));
}

} // namespace corvanel
