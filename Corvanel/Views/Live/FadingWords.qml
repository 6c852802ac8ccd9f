import QtQuick
import Corvanel

// The overlay of a live row: the characters that are new or have just become final, drawn over the base
// text in the same font and spacing, fading in from transparent. Every new `number` starts the fade
// again; a fade that a newer one replaced never reports, and one that ran tells its number.
Item {
    id: root

    property alias text: overlay.text
    property alias font: overlay.font
    property alias textDocument: overlay.textDocument
    property alias wrapMode: overlay.wrapMode
    property int number: 0
    // Off under reduce motion: the host settles its text at once instead.
    property bool animates: true

    signal finished(int number)

    property int started: -1

    implicitHeight: overlay.implicitHeight
    opacity: 0
    Accessible.ignored: true

    function restart() {
        if (!animates)
            return
        // A run cut short reports its own number, which the host has moved past.
        fade.stop()
        started = number
        fade.start()
    }

    onNumberChanged: restart()
    Component.onCompleted: restart()

    TextEdit {
        id: overlay
        width: root.width
        readOnly: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        selectByMouse: false
        activeFocusOnPress: false
        enabled: false
        Accessible.ignored: true
    }

    OpacityAnimator {
        id: fade
        objectName: "fade"
        target: root
        from: 0
        to: 1
        duration: 450
        easing.type: Easing.OutCubic
        onFinished: root.finished(root.started)
    }
}
