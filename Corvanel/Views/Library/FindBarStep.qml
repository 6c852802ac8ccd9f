import QtQuick
import Corvanel

// A step button of the find bar: an icon with its name for assistive technologies and a tooltip.
Pressable {
    id: root

    property string symbol
    property string tip

    implicitWidth: 26
    implicitHeight: 24
    opacity: enabled ? 1 : 0.35

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Theme.withOpacity(Theme.primary, root.pressed ? 0.12 : (root.hovered ? 0.06 : 0))
    }
    Symbol {
        anchors.centerIn: parent
        name: root.symbol
        pointSize: 11
        color: Theme.primary
    }
    HoverTip { target: root; text: root.tip; shown: root.hovered }
}
