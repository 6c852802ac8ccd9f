import QtQuick
import Corvanel

// The detail column while no meeting is chosen: how many there are to choose from.
Column {
    id: root

    required property int meetingCount

    spacing: 16

    CorvanelRing {
        objectName: "ring"
        width: 56
        height: 56
        opacity: 0.85
        anchors.horizontalCenter: parent.horizontalCenter
        spins: false
        bars: "icon"
        light: "amber"
        thickness: 0.1
    }

    Column {
        spacing: 4
        anchors.horizontalCenter: parent.horizontalCenter
        Text {
            objectName: "heading"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Select a meeting")
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        Text {
            objectName: "count"
            anchors.horizontalCenter: parent.horizontalCenter
            // The page chooses the singular itself.
            text: root.meetingCount === 1 ? qsTr("1 meeting in your library")
                                          : qsTr("%1 meetings in your library").arg(root.meetingCount)
            font.pixelSize: Theme.calloutSize
            color: Theme.tertiary
        }
    }
}
