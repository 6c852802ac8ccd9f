/*
 * Pauses or resumes the recording; the state is read inside the coroutine, and the session is held
 * by reference, so it must outlive the task.
 */
#include "Corvanel/Session/TogglePause.h"

#include "Corvanel/Session/SessionController.h"

namespace corvanel {

Task<void> togglePause(SessionController& session) {
    if (session.isPaused())
        co_await session.resume();
    else
        co_await session.pause();
}

void startTogglePause(SessionController& session) {
    session.tasks().start([&session](std::stop_token) { return togglePause(session); });
}

} // namespace corvanel
