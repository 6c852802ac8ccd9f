import QtQuick
import Corvanel

// The detail column while a stopped recording is being saved; nothing to press.
Column {
    id: root

    spacing: 24
    padding: 48

    CorvanelRing {
        objectName: "ring"
        width: 84
        height: 84
        anchors.horizontalCenter: parent.horizontalCenter
        spins: true
        bars: "breathing"
        light: "amber"
        thickness: 0.09
    }

    Column {
        spacing: 8
        anchors.horizontalCenter: parent.horizontalCenter
        Text {
            objectName: "heading"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Saving your recording")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "detail"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Every second is already on disk. This takes a moment.")
            font.pixelSize: Theme.bodySize
            color: Theme.secondary
        }
    }
}
