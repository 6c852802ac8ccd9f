import QtQuick
import Corvanel

// The small light at the left of the record control: a red dot when idle (a little larger under the
// pointer), a spinner while starting or saving, the recording indicator while recording.
Item {
    id: root

    property string phase: "idle"
    property bool isPaused: false
    property bool isHovering: false
    property bool reduceMotion: Motion.reduced

    implicitWidth: 16
    implicitHeight: 16
    Accessible.ignored: true

    Rectangle {
        objectName: "dot"
        visible: root.phase === "idle"
        width: 10
        height: 10
        radius: 5
        anchors.centerIn: parent
        color: Theme.appRed
        scale: root.isHovering ? 1.2 : 1
        Behavior on scale {
            enabled: !root.reduceMotion
            SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping; epsilon: 0.001 }
        }
    }

    CorvanelRing {
        objectName: "spinner"
        visible: root.phase === "starting" || root.phase === "finishing"
        anchors.fill: parent
        progress: undefined
        spins: true
        bars: "hidden"
        light: "off"
        thickness: 0.14
        reduceMotion: root.reduceMotion
    }

    RecordingStateIndicator {
        objectName: "indicator"
        visible: root.phase === "recording"
        anchors.centerIn: parent
        size: 10
        isPaused: root.isPaused
        reduceMotion: root.reduceMotion
    }
}
