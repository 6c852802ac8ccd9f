import QtQuick
import Corvanel

// Turns the floating captions of the recording on or off. `floating` is the floating-captions
// controller: its `isWanted` and `toggleWanted(place)`.
Item {
    id: root

    property var floating: null
    property bool showsFocusRing: false
    property bool reduceMotion: Motion.reduced
    // A Wayland compositor, not the application, decides whether a window stays above the others; and no
    // window here can leave itself out of screen captures.
    property bool keepsAbove: !Qt.platform.pluginName.startsWith("wayland")
    readonly property string help: (keepsAbove
        ? qsTr("Live captions float above your other windows in a small card you can move anywhere, with Stop at hand.")
        : qsTr("Live captions show in a small card you can move anywhere, with Stop at hand. Your desktop decides whether it stays above your other windows."))
        + " " + qsTr("The card shows in screen sharing.")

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
        Accessible.description: root.help
        // The controller flips its own wish; the switch shows the controller's value.
        onToggled: if (root.floating) root.floating.toggleWanted("a menu")
    }

    HoverTip { objectName: "help"; target: root; text: root.help; shown: hover.hovered }
    HoverHandler { id: hover }
}
