import QtQuick
import Corvanel

// A small bordered push button of the panel (the error row's buttons).
Pressable {
    id: root

    property bool showsFocusRing: false

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 6
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Theme.withOpacity(Theme.primary, root.pressed ? 0.16 : root.hovered ? 0.11 : 0.07)
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.12)
        FocusRing { target: root; shown: root.showsFocusRing }
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        font.pixelSize: Theme.subheadlineSize
        color: Theme.primary
        horizontalAlignment: Text.AlignHCenter
    }
}
