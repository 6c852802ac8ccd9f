import QtQuick
import QtQuick.Controls
import Corvanel

// A month arrow of the calendar: the symbol alone in a 26-point square that takes the pointer everywhere,
// its title as its accessible name and tooltip. It never takes the focus; the calendar keeps it.
Item {
    id: root

    property string text
    property string symbol
    readonly property bool pressed: pointer.pressed
    signal clicked()

    width: 26
    height: 26

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (root.enabled) root.clicked()

    ChevronStyle {
        id: style
        isEnabled: root.enabled
        isPressed: root.pressed
    }
    Symbol {
        anchors.centerIn: parent
        name: root.symbol
        pointSize: 12
        color: style.foreground
        opacity: style.opacity
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
    ToolTip.text: text
    ToolTip.visible: pointer.containsMouse && enabled
    ToolTip.delay: 800
}
