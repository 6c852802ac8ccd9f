import QtQuick
import Corvanel

// The round play/pause button of the player: a dark disc (light in the dark appearance) with the play or
// pause symbol, growing a little under the pointer. Only the disc takes clicks.
PressableStyle {
    id: root

    property bool isPlaying: false
    property real size: 36

    width: size
    height: size
    hoverEnabled: true
    Accessible.name: isPlaying ? qsTr("Pause") : qsTr("Play")

    containmentMask: QtObject {
        function contains(point: point): bool {
            var dx = point.x - root.width / 2, dy = point.y - root.height / 2
            return dx * dx + dy * dy <= (root.size / 2) * (root.size / 2)
        }
    }

    Item {
        anchors.fill: parent

        Rectangle {
            id: disc
            objectName: "disc"
            anchors.fill: parent
            radius: width / 2
            color: Theme.appInk
            scale: root.hovered ? 1.05 : 1
            Behavior on scale {
                enabled: !root.reduceMotion
                SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping; epsilon: 0.001 }
            }

            Symbol {
                id: symbol
                objectName: "symbol"
                width: root.size * 0.36
                height: root.size * 0.36
                pointSize: root.size * 0.36
                name: root.isPlaying ? "pause.fill" : "play.fill"
                color: Theme.appOnInk
                // The triangle sits right of the middle so that it looks centred.
                property real nudge: root.isPlaying ? 0 : root.size * 0.03
                Behavior on nudge {
                    enabled: !root.reduceMotion
                    SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping; epsilon: 0.001 }
                }
                x: (parent.width - width) / 2 + nudge
                y: (parent.height - height) / 2
            }
        }
    }
}
