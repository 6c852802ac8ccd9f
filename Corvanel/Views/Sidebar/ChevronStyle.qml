import QtQuick
import Corvanel

// How the calendar's month arrows are drawn: teal while they lead somewhere, faint when not, dimmed while
// pressed.
QtObject {
    property bool isEnabled: true
    property bool isPressed: false

    readonly property color foreground: isEnabled ? Theme.appTeal : Theme.withOpacity(Theme.primary, 0.18)
    readonly property real opacity: isPressed ? 0.5 : 1
}
