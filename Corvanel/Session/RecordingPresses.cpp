#include "Corvanel/Session/RecordingPresses.h"

#include "Corvanel/Session/SessionController.h"

namespace corvanel {

void pressStop(SessionController& session) {
    // The stop road itself leaves every phase but recording as it is.
    session.tasks().start([&session](std::stop_token) { return session.stopRecording(); });
}

Task<void> startFromIdle(SessionController& session) {
    if (session.isIdle())
        co_await session.toggleRecording();
}

void pressStart(SessionController& session) {
    session.tasks().start([&session](std::stop_token) { return startFromIdle(session); });
}

} // namespace corvanel
