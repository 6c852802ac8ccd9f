import QtQuick
import Corvanel

// A round icon button of the card's header: the symbol in the secondary colour in a 24-point circle,
// dimmed and shrunk a little while pressed, its label as tooltip and accessible name.
Pressable {
    id: root

    property string systemImage
    property bool reduceMotion: Motion.reduced

    width: 24
    height: 24
    activeFocusOnTab: false
    containmentMask: QtObject {
        function contains(point: point): bool {
            var dx = point.x - 12, dy = point.y - 12
            return dx * dx + dy * dy <= 144
        }
    }
    opacity: enabled ? (pressed ? 0.6 : 1) : 0.4
    scale: pressed ? 0.92 : 1
    Behavior on scale {
        enabled: !root.reduceMotion
        SpringAnimation { spring: Theme.pressSpring.spring; damping: Theme.pressSpring.damping; epsilon: 0.001 }
    }

    Symbol {
        anchors.centerIn: parent
        name: root.systemImage
        pointSize: 10.5
        color: Theme.secondary
    }
    HoverTip { target: root; text: root.text; shown: root.hovered }
}
