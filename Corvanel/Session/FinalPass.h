#pragma once

#include "CorvanelKit/Passes/CallPass.h"

namespace corvanel {

// What the controller and its pass queue see of the final pass of a meeting: the options it is run with,
// the progress it reports and the outcome it ends with. They are the call pass's own; the pass itself
// sits behind the final-pass service of Services.h.
namespace FinalPass = CallPass;

} // namespace corvanel
