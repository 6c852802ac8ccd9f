import QtQuick
import Corvanel

// The red round stop button: a crimson disc with a small white rounded square.
Pressable {
    id: root

    property bool reduceMotion: Motion.reduced

    text: qsTr("Stop Recording")
    width: 24
    height: 24
    activeFocusOnTab: false
    containmentMask: QtObject {
        function contains(point: point): bool {
            var dx = point.x - 12, dy = point.y - 12
            return dx * dx + dy * dy <= 144
        }
    }
    opacity: pressed ? 0.6 : 1
    scale: pressed ? 0.92 : 1
    Behavior on scale {
        enabled: !root.reduceMotion
        SpringAnimation { spring: Theme.pressSpring.spring; damping: Theme.pressSpring.damping; epsilon: 0.001 }
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.appCrimson
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 1.8
            color: "white"
        }
    }
    HoverTip { target: root; text: root.text; shown: root.hovered }
}
