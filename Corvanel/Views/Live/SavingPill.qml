import QtQuick
import QtQuick.Controls
import Corvanel

// The pill shown while the recording is being saved.
Item {
    id: root

    property var model: null
    property var panel: null

    implicitWidth: row.implicitWidth + 28
    implicitHeight: 34

    Row {
        id: row
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            running: root.visible
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Saving…")
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.secondary
            maximumLineCount: 1
        }
    }

    PanelDragArea {
        panel: root.panel
        visible: root.panel !== null
    }
}
