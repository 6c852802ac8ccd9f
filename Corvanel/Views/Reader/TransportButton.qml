import QtQuick
import QtQuick.Controls
import Corvanel

// The player bar's round skip buttons: the symbol alone (the title is what a screen reader says), a faint
// disc under the pointer, a little smaller while pressed.
Button {
    id: root

    property string symbol
    property string help

    implicitWidth: 30
    implicitHeight: 30
    padding: 0
    hoverEnabled: true
    Accessible.name: text

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            width: 17
            height: 17
            pointSize: 17
            name: root.symbol
            color: root.hovered ? Theme.primary : Theme.secondary
            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
        }
    }

    background: Rectangle {
        radius: width / 2
        color: Theme.primaryFaint
        opacity: root.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }

    scale: root.down ? 0.9 : 1
    Behavior on scale { SpringAnimation { spring: Theme.pressSpring.spring; damping: Theme.pressSpring.damping; epsilon: 0.001 } }

    containmentMask: QtObject {
        function contains(point: point): bool {
            var dx = point.x - root.width / 2, dy = point.y - root.height / 2
            return dx * dx + dy * dy <= (root.width / 2) * (root.width / 2)
        }
    }

    HoverTip { target: root; text: root.help; shown: root.hovered }
}
