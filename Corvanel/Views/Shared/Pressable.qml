import QtQuick
import Corvanel

// The base of the views' own buttons, light enough for the panel that opens at launch. The pointer
// presses it; once it holds the keyboard focus (Tab, or a click), Space presses it while held and clicks
// on release, and Return clicks; assistive technologies click it through its press action. A disabled
// button refuses all three and drops the focus. Content declared inside sits above the pointer area and
// leaves the clicks to it; `containmentMask` limits where the pointer takes it.
Item {
    id: root

    property string text
    property bool hoverEnabled: true
    readonly property bool hovered: pointer.containsMouse
    readonly property bool pressed: pointer.pressed || spaceHeld
    // Space held down on the focused button; the click comes with its release.
    property bool spaceHeld: false
    // The focus came from the keyboard or a view (Tab, Shift+Tab, a window opening), not from a press of
    // the pointer: only then does a focus ring show, as the desktop's own controls draw it.
    readonly property bool visualFocus: activeFocus && !focusedByPointer
    property bool focusedByPointer: false
    signal clicked()

    function click() {
        if (enabled)
            clicked()
    }

    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) { spaceHeld = false; focusedByPointer = false }
    onEnabledChanged: if (!enabled) spaceHeld = false

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: root.click()

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Space) {
            if (!event.isAutoRepeat)
                root.spaceHeld = true
            event.accepted = true
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (!event.isAutoRepeat)
                root.click()
            event.accepted = true
        }
    }
    Keys.onReleased: function(event) {
        if (event.key !== Qt.Key_Space || event.isAutoRepeat)
            return
        event.accepted = true
        if (root.spaceHeld) {
            root.spaceHeld = false
            root.click()
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: root.hoverEnabled
        containmentMask: root.containmentMask
        onPressed: {
            root.focusedByPointer = true
            root.forceActiveFocus(Qt.MouseFocusReason)
        }
        onClicked: root.click()
    }
}
