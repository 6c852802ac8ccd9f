#pragma once

namespace corvanel {

// Gives assistive technologies every item as Qt Quick's own element does, with two things it gets wrong
// mended: it tells a disabled item as enabled (and says nothing when an item turns enabled or disabled),
// and a control of Qt Quick Controls takes back its built-in role (a push button, a menu bar for a menu's
// title) once an assistive technology starts listening, whatever role the view declared. A control keeps
// the role it declares as `controlRole`, an `Accessible` role; everything else (name, children, actions,
// text) stays Qt Quick's.
// Call once the application object exists and before the first window is made, and before any factory
// that should take precedence over it for some items (the password fields'); calling again does nothing.
void installControlAccessibility();

} // namespace corvanel
