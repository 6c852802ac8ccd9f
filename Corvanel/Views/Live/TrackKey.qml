import QtQuick
import Corvanel

// One track's key beside the conversation meter: its symbol in the track's tint and its title. For
// assistive technologies it is one element, named by the title, whose description says whether the track
// carries sound; nothing visible changes with that, the waveform shows it.
Item {
    id: root

    property string title
    property string systemImage
    property color tint: Theme.appTeal
    property bool isActive: false
    // Shown while the pointer rests on the key.
    property string help: ""

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: title
    Accessible.description: isActive ? qsTr("Active") : qsTr("Quiet")

    Row {
        id: row
        spacing: 5

        Symbol {
            objectName: "symbol"
            anchors.verticalCenter: parent.verticalCenter
            name: root.systemImage
            color: root.tint
            pointSize: Theme.captionSize
        }
        Text {
            objectName: "title"
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.pixelSize: Theme.captionSize
            font.weight: Font.Medium
            color: Theme.secondary
            Accessible.ignored: true
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: root.help !== ""
        acceptedButtons: Qt.NoButton
    }
    HoverTip { target: root; text: root.help; shown: pointer.containsMouse }
}
