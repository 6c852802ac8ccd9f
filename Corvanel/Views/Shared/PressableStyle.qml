import QtQuick
import Corvanel

// A button whose content shrinks a little while pressed and springs back.
Pressable {
    id: root

    property bool reduceMotion: Motion.reduced

    scale: pressed ? 0.94 : 1
    Behavior on scale {
        enabled: !root.reduceMotion
        SpringAnimation { spring: Theme.pressSpring.spring; damping: Theme.pressSpring.damping; epsilon: 0.001 }
    }
}
