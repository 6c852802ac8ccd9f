import QtQuick

// Where a press that moves becomes a move of the floating panel (by the desktop's own window move), and a
// press that stays put is a click. Lies under the controls, which keep their own clicks.
MouseArea {
    id: root

    property var panel: null
    property bool dragging: false
    property point pressedAt
    signal tapped()

    anchors.fill: parent
    acceptedButtons: Qt.LeftButton
    onPressed: function(mouse) {
        pressedAt = Qt.point(mouse.x, mouse.y)
        dragging = false
    }
    onPositionChanged: function(mouse) {
        if (dragging || !pressed)
            return
        if (Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) < 4)
            return
        dragging = true
        // The press's point, not the pointer's: on a busy application the pointer may be far along by now.
        if (root.panel)
            root.panel.startDrag(root.mapToItem(null, pressedAt.x, pressedAt.y))
    }
    onReleased: {
        if (dragging && root.panel)
            root.panel.endDrag()
    }
    onClicked: if (!dragging) root.tapped()
}
