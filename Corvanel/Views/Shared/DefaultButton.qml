import QtQuick
import QtQuick.Controls
import Corvanel

// The default button of a page or a sheet (the one Return presses): filled in the accent colour at all
// times, and ringed besides while it holds the keyboard focus, so that the default and the focused button
// stay told apart. Assistive technologies hear a default button, and hear it greyed while it is.
Button {
    id: button

    highlighted: true
    readonly property int controlRole: Accessible.Button
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.defaultButton: true
    Accessible.onPressAction: if (enabled) clicked()

    FocusRing { target: button; shown: button.visualFocus; radius: 5; z: -1 }
}
