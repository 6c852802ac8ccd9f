import QtQuick
import Corvanel

// The keyboard focus ring of a control, drawn around its parent while `target` holds the active focus
// and rings are shown (they show only once the user moves the focus with Tab).
Rectangle {
    property Item target: parent
    property bool shown: false

    anchors.fill: parent
    anchors.margins: -3
    radius: parent.radius !== undefined ? parent.radius + 3 : 4
    color: "transparent"
    border.width: 2.5
    border.color: Theme.withOpacity(Theme.appTeal, 0.8)
    objectName: "focusRing"
    visible: shown && target !== null && target.activeFocus
    Accessible.ignored: true
}
