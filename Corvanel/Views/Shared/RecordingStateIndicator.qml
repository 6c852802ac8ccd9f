import QtQuick
import Corvanel

// The paused symbol while paused, else the breathing recording dot.
Item {
    id: root

    property bool isPaused: false
    property real size: 8
    property bool reduceMotion: Motion.reduced

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    PausedIndicator {
        objectName: "paused"
        anchors.fill: parent
        size: root.size
        visible: root.isPaused
    }

    RecordingIndicator {
        objectName: "recording"
        anchors.fill: parent
        size: root.size
        visible: !root.isPaused
        reduceMotion: root.reduceMotion
    }
}
