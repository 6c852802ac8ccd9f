import QtQuick
import Corvanel

// Turns the floating captions of the recording on or off. `floating` is the floating-captions
// controller: its `isWanted` and `toggleWanted(place)`.
Item {
    id: root

    property var floating: null
    property bool showsFocusRing: false
    property bool reduceMotion: Motion.reduced

    implicitHeight: Math.max(label.implicitHeight, toggle.height)

    Row {
        id: label
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "pip"; pointSize: 12; color: Theme.secondary }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Floating Captions")
            font.pixelSize: Theme.calloutSize
            color: Theme.secondary
        }
    }

    ToggleSwitch {
        id: toggle
        objectName: "switch"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        // The mini switch is small to see, not to hit.
        width: 34
        height: 28
        checked: root.floating ? root.floating.isWanted : false
        showsFocusRing: root.showsFocusRing
        reduceMotion: root.reduceMotion
        Accessible.name: qsTr("Floating Captions")
        // The controller flips its own wish; the switch shows the controller's value.
        onToggled: if (root.floating) root.floating.toggleWanted("a menu")
    }
}
