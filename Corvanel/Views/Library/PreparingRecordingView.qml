import QtQuick
import Corvanel

// The detail column while a recording is being set up; it can be cancelled from here.
Column {
    id: root

    // The column's controller: `cancelSetup()`.
    required property var session

    spacing: 24
    padding: 48
    // The column gives it at most 440 with its padding, however wide the column is.
    width: 440

    CorvanelRing {
        objectName: "ring"
        width: 84
        height: 84
        anchors.horizontalCenter: parent.horizontalCenter
        spins: true
        bars: "hidden"
        light: "recording"
        thickness: 0.09
    }

    Column {
        spacing: 8
        width: parent.width - parent.leftPadding - parent.rightPadding
        Text {
            objectName: "heading"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Getting ready to record")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "hint"
            width: parent.width
            text: qsTr("If your system asks, allow access to your microphone and system audio.")
            font.pixelSize: Theme.bodySize
            color: Theme.secondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    DetailButton {
        objectName: "cancel"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Cancel")
        size: "large"
        onClicked: root.session.cancelSetup()
    }
}
