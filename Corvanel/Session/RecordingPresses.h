#pragma once

#include "CorvanelCore/Foundation/Task.h"

namespace corvanel {

class SessionController;

// What a control labelled Stop or Start does when pressed. Each press decides from the phase the controller
// has when its task runs and does only what its label says: a second press of Stop (a double click, or a
// press while the first stop is still saving) starts no new recording, and a second press of Start neither
// cancels the setup the first began nor stops the recording. The toggle, which acts on whatever phase it
// finds, stays with the controls that say so (the Ctrl+R commands and the capsule, whose title follows
// the phase).

// Stops a running recording; nothing while none runs or while its stop is already under way. Starts the
// stop in the controller's task group and returns at once.
void pressStop(SessionController& session);

// From idle, what the toggle does there (asks for the recording consent first, or starts a recording);
// nothing in any other phase. Returns when that returns.
Task<void> startFromIdle(SessionController& session);
// Starts `startFromIdle` in the controller's task group and returns at once.
void pressStart(SessionController& session);

} // namespace corvanel
