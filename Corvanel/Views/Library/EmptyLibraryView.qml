import QtQuick
import Corvanel

// The detail column of a library without a visible meeting: a welcome and the first recording.
Column {
    id: root

    // The column's controller: `canStartRecording` and `startRecording()`.
    required property var session

    spacing: 32
    padding: 48

    CorvanelRing {
        objectName: "ring"
        width: 96
        height: 96
        anchors.horizontalCenter: parent.horizontalCenter
        spins: false
        bars: "breathing"
        light: "amber"
        thickness: 0.07
    }

    Column {
        spacing: 12
        anchors.horizontalCenter: parent.horizontalCenter
        Text {
            objectName: "heading"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Keep every conversation")
            font.pixelSize: 28
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "body"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 460)
            text: qsTr("Corvanel records your microphone and your computer’s audio, then writes a searchable transcript with speakers — all on this computer.")
            font.pixelSize: 15
            color: Theme.secondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    DetailButton {
        objectName: "startRecording"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Start Recording")
        symbol: "record.circle"
        headline: true
        labelPadding: 10
        topPadding: 4
        bottomPadding: 4
        prominent: true
        tint: Theme.appCrimson
        size: "extraLarge"
        enabled: root.session !== null && root.session.canStartRecording
        // Starts a recording and returns; a second press while its setup runs changes nothing.
        onClicked: root.session.startRecording()
    }

    Row {
        objectName: "privacy"
        spacing: 5
        anchors.horizontalCenter: parent.horizontalCenter
        Symbol {
            name: "lock.fill"
            color: Theme.tertiary
            pointSize: Theme.calloutSize
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: qsTr("No bots join your calls. Nothing leaves this computer unless you turn on sync.")
            font.pixelSize: Theme.calloutSize
            color: Theme.tertiary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
