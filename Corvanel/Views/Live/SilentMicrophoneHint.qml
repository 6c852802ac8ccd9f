import QtQuick
import Corvanel

// The amber line that says the microphone seems to hear nothing. Text only: it opens nothing, since
// where the input is chosen depends on the desktop.
Item {
    id: root

    property LevelHistory history: null
    property bool reduceMotion: Motion.reduced

    readonly property bool shown: history !== null && history.microphoneSeemsSilent

    implicitWidth: label.implicitWidth
    implicitHeight: shown ? label.implicitHeight : 0
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity {
        enabled: !root.reduceMotion
        SpringAnimation {
            spring: Theme.spring(0.5, 1).spring
            damping: Theme.spring(0.5, 1).damping
            epsilon: 0.01
        }
    }

    NoteLabel {
        id: label
        objectName: "label"
        width: root.width
        systemImage: "mic.slash"
        text: qsTr("Your microphone seems silent. Check the input in the sound settings.")
        color: Theme.appAmber
    }
}
