#pragma once

namespace corvanel {

// Gives assistive technologies the views' password fields (Qt Quick text inputs whose echo mode hides what
// is typed) as a screen reader needs them: named by the field's `accessibleLabel` property, and showing
// only the masked characters. Qt Quick's own element for such a field has an empty name, whatever
// `Accessible.name` says, and hands the typed password to anyone on the accessibility bus. A text input
// takes this element by declaring `accessibleLabel`; it is an ordinary text field's element while its
// echo mode is normal.
// Call once the application object exists and before the first window is made; calling again does nothing.
void installPasswordFieldAccessibility();

} // namespace corvanel
