import QtQuick
import Corvanel

// A small on/off switch. It shows `checked` and leaves the value to its owner: a click, Space or the
// accessible toggle emits `toggled`, and the owner changes what `checked` is bound to, so the switch
// never shows a state its owner does not hold. The track keeps its small size when the switch is given
// a larger area to take clicks in.
Pressable {
    id: root

    property bool checked: false
    property color tint: Theme.appDeepTeal
    // The ring follows the keyboard focus by itself; the panel, which shows rings only once Tab is used,
    // binds it to its own rule.
    property bool showsFocusRing: visualFocus
    property bool reduceMotion: Motion.reduced
    signal toggled()

    implicitWidth: 26
    implicitHeight: 15
    onClicked: toggled()

    // Its element on the accessibility bus tells it as greyed while it is.
    readonly property int controlRole: Accessible.CheckBox
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: root.click()

    Rectangle {
        objectName: "track"
        width: root.implicitWidth
        height: root.implicitHeight
        anchors.centerIn: parent
        radius: height / 2
        color: root.checked ? root.tint : Theme.withOpacity(Theme.primary, root.pressed ? 0.2 : 0.14)
        opacity: root.enabled ? 1 : 0.5
        Behavior on color { enabled: !root.reduceMotion; ColorAnimation { duration: 120 } }
        FocusRing { target: root; shown: root.showsFocusRing }

        Rectangle {
            objectName: "knob"
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: root.checked ? parent.width - width - 2 : 2
            color: "white"
            border.width: 0.5
            border.color: Theme.withOpacity("black", 0.12)
            Behavior on x { enabled: !root.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }
}
