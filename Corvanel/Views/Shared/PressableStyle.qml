import QtQuick
import QtQuick.Templates as T
import Corvanel

// A button whose content shrinks a little while pressed and springs back.
T.AbstractButton {
    id: root

    property bool reduceMotion: Motion.reduced

    padding: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus

    scale: pressed ? 0.94 : 1
    Behavior on scale {
        enabled: !root.reduceMotion
        SpringAnimation { spring: Theme.pressSpring.spring; damping: Theme.pressSpring.damping; epsilon: 0.001 }
    }
}
