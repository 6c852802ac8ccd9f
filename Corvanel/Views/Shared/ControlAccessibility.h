#pragma once

namespace corvanel {

// Gives assistive technologies the views' own controls (switches, choice rows, links, pane tabs, default
// buttons) as what they are. Qt Quick's own element tells a disabled control as enabled, and a control of
// Qt Quick Controls takes back its built-in role (a push button) once an assistive technology starts
// listening, whatever role the view declared. A control takes this element by declaring `controlRole`, an
// `Accessible` role; its name, description, checked and selected states and its actions stay those its
// `Accessible` properties and handlers give.
// Call once the application object exists and before the first window is made; calling again does nothing.
void installControlAccessibility();

} // namespace corvanel
