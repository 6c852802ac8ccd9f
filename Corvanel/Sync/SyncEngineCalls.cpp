#include "Corvanel/Sync/SyncController.h"

namespace corvanel {

SyncController::EngineCalls SyncController::EngineCalls::ofEngine() {
    EngineCalls calls;
    calls.turnOn = [](LibrarySync& engine) { return engine.turnOn(); };
    calls.adoptLibraryKey = [](LibrarySync& engine) { engine.adoptLibraryKey(); };
    calls.unlockWithRecoveryKey = [](LibrarySync& engine, const RecoveryKey& key) { engine.unlockWithRecoveryKey(key); };
    calls.runHousekeeping = [](LibrarySync& engine, Date now) { engine.runHousekeeping(now); };
    calls.retryWaitingForSpace = [](LibrarySync& engine) { engine.retryWaitingForSpace(); };
    calls.meetingFacts = [](LibrarySync& engine, const UUID& meeting) { return engine.meetingFacts(meeting); };
    return calls;
}

} // namespace corvanel
