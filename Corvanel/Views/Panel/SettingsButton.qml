import QtQuick
import Corvanel

// The gear at the header's trailing edge; its whole 26-point square takes clicks.
Pressable {
    id: root

    property bool showsFocusRing: false

    implicitWidth: 26
    implicitHeight: 26
    width: implicitWidth
    height: implicitHeight
    Accessible.name: qsTr("Settings")

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "transparent"
        FocusRing { target: root; shown: root.showsFocusRing }
    }
    Symbol {
        anchors.centerIn: parent
        name: "gearshape"
        pointSize: 14
        color: Theme.secondary
    }
    HoverTip { target: root; text: qsTr("Settings"); shown: root.hovered }
}
