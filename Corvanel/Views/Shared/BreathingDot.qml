import QtQuick
import Corvanel

// A solid dot with a ring of its colour at half alpha behind it that keeps growing to 2.1 times the dot
// and fading out, once every 1.4 s. A dot in a frame that is not square is a capsule.
Item {
    id: root

    property color color: Theme.appRed
    property bool reduceMotion: Motion.reduced
    readonly property bool breathes: !reduceMotion && visible

    Accessible.ignored: true

    Rectangle {
        id: ring
        objectName: "ring"
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        color: "transparent"
        border.width: 1.5
        border.color: Theme.withOpacity(root.color, 0.5)
        opacity: 0.8
    }

    Rectangle {
        id: dot
        objectName: "dot"
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        color: root.color
    }

    ParallelAnimation {
        id: breathe
        objectName: "breathe"
        running: root.breathes
        loops: Animation.Infinite
        NumberAnimation { target: ring; property: "scale"; from: 1; to: 2.1; duration: 1400; easing.type: Easing.OutQuad }
        NumberAnimation { target: ring; property: "opacity"; from: 0.8; to: 0; duration: 1400; easing.type: Easing.OutQuad }
        onStopped: { ring.scale = 1; ring.opacity = 0.8 }
    }
}
