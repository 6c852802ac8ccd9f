import QtQuick
import Corvanel

// One day of a month page: its number in a 28-point circle inside a 32-point square. A day with meetings
// can be clicked (the circle takes the pointer, not the square's corners) and is named by its full date;
// a day without is inert, never hovered, and left out by screen readers. Days never take the focus: the
// calendar's keyboard cursor stands for it.
Item {
    id: root

    property int number: 0
    property string numberText
    property var date           // the meeting date, or undefined
    property bool isToday: false
    property bool isCursor: false
    property string accessibleName
    property bool reduceMotion: Motion.reduced
    signal picked(var date)

    readonly property bool isLit: date !== undefined && date !== null
    readonly property bool isHovered: isLit && pointer.containsMouse

    width: 32
    height: 32
    enabled: isLit
    activeFocusOnTab: false

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.ignored: !isLit
    Accessible.onPressAction: if (root.isLit) root.picked(root.date)

    DayStyle {
        id: style
        isLit: root.isLit
        isToday: root.isToday
        isHovered: root.isHovered
        isCursor: root.isCursor
        isPressed: pointer.pressed
    }

    Rectangle {
        objectName: "circle"
        anchors.centerIn: parent
        width: 28
        height: 28
        radius: 14
        color: style.background
        Behavior on color {
            enabled: !root.reduceMotion
            ColorAnimation { duration: 150 }
        }
    }
    Text {
        objectName: "number"
        anchors.centerIn: parent
        text: root.numberText
        font.pixelSize: 13
        font.weight: style.weight
        color: style.foreground
        Accessible.ignored: true
    }
    MouseArea {
        id: pointer
        anchors.centerIn: parent
        width: 28
        height: 28
        enabled: root.isLit
        hoverEnabled: root.isLit
        containmentMask: QtObject {
            function contains(point: point): bool {
                const dx = point.x - 14, dy = point.y - 14
                return dx * dx + dy * dy <= 196
            }
        }
        onClicked: root.picked(root.date)
    }
}
