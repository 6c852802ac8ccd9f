import QtQuick
import Corvanel

// The pill's row: the recording state, the time (never truncated, at least 36 points wide) and a strip of
// sound, 34 points high.
Item {
    id: root

    property bool isPaused: false
    property alias timeText: time.text
    property alias time: time
    default property alias sound: soundSlot.data

    implicitWidth: row.implicitWidth + 13 + 14
    implicitHeight: 34

    Row {
        id: row
        x: 13
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        RecordingStateIndicator {
            anchors.verticalCenter: parent.verticalCenter
            isPaused: root.isPaused
            size: 7
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(36, time.implicitWidth)
            height: time.implicitHeight
            ElapsedTime {
                id: time
                objectName: "time"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.primary
            }
        }
        Item {
            id: soundSlot
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 14
            Accessible.ignored: true
        }
    }
}
