#include "Corvanel/Sync/SyncController.h"

namespace corvanel {

// The engine's roads of turning on, unlocking and housekeeping are bound here as they are built; until
// then the controller treats the missing ones as this build's lack (a turn-on then says so).
SyncController::EngineCalls SyncController::EngineCalls::ofEngine() {
    EngineCalls calls;
    calls.meetingFacts = [](LibrarySync& engine, const UUID& meeting) -> std::optional<MeetingFacts> {
        std::optional<MeetingRecord> agreed = engine.agreedMeetingRecord(meeting);
        if (!agreed)
            return std::nullopt;
        return agreed->facts.value;
    };
    return calls;
}

} // namespace corvanel
