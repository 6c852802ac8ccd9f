import QtQuick
import QtQuick.Controls
import Corvanel

// A button drawn as a link: its title alone, in the accent colour, underlined while hovered, ringed while
// it holds the keyboard focus. Assistive technologies hear a link.
AbstractButton {
    id: button

    property real pixelSize: Theme.calloutSize

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    hoverEnabled: true
    readonly property int controlRole: Accessible.Link
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Label {
        id: label
        text: button.text
        font.pixelSize: button.pixelSize
        font.underline: button.hovered && button.enabled
        color: Theme.appDeepTeal
        opacity: button.enabled ? (button.pressed ? 0.6 : 1) : 0.4
    }
    background: Item {
        FocusRing { target: button; shown: button.visualFocus; radius: 4 }
    }
}
