#pragma once

namespace corvanel::platform {

// Whether this session lets the application read other applications' accessibility trees: the desktop's
// accessibility bus is running and assistive technologies are switched on (org.a11y.Status.IsEnabled on
// the session bus). Linux has no per-application trust; this is the switch a user turns on instead.
// False when there is no session bus or no accessibility service. Blocks for at most about a second.
bool isAccessibilityEnabled();

} // namespace corvanel::platform
