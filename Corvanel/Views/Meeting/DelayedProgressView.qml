import QtQuick
import QtQuick.Controls
import Corvanel

// A large spinner that fills what it is offered and shows only once a wait has lasted 0.3 s: before that
// it is in the layout but cannot be seen.
Item {
    id: root

    readonly property bool isShown: delay.isShown

    DelayedProgress { id: delay }
    Component.onCompleted: delay.start()

    BusyIndicator {
        objectName: "spinner"
        anchors.centerIn: parent
        width: 32
        height: 32
        running: root.visible
        opacity: delay.isShown ? 1 : 0
    }
}
