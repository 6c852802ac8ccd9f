#pragma once

#include "CorvanelCore/Foundation/Task.h"

namespace corvanel {

class SessionController;

// The recording road's pause switch, shared by the menu command, the panel, the sidebar and the floating
// card: resumes a paused recording, else pauses it, deciding from the state the controller has when the
// task runs; returns when that returns.
Task<void> togglePause(SessionController& session);
// Starts `togglePause` in the controller's task group and returns at once.
void startTogglePause(SessionController& session);

} // namespace corvanel
