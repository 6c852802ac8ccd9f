import QtQuick
import Corvanel

// A tinted capsule with an optional symbol and a short status. On a selected row it is primary on the
// quaternary fill, whatever its tint.
Rectangle {
    id: root

    property string title
    property string systemImage: ""
    property color tint: Theme.secondary
    property bool isOnSelection: false

    readonly property color foreground: isOnSelection ? Theme.primary : tint

    implicitWidth: row.implicitWidth + 14
    implicitHeight: row.implicitHeight + 5
    radius: height / 2
    color: isOnSelection ? Theme.quaternaryFill : Theme.withOpacity(tint, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4

        Symbol {
            objectName: "symbol"
            visible: root.systemImage !== ""
            name: root.systemImage
            pointSize: Theme.captionSize * 0.9
            color: root.foreground
            anchors.verticalCenter: parent.verticalCenter
        }

        Text {
            objectName: "title"
            text: qsTr(root.title)
            font.pixelSize: Theme.captionSize
            font.weight: Font.Medium
            color: root.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
