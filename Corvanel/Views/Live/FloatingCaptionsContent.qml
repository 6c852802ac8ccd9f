import QtQuick
import Corvanel

// The stage switch inside the glass: nothing, the seed dot, the card, the pill or the saving pill, in a
// rounded glass exactly the model's size, padded by 16 points. The size follows the model with the
// window's spring.
Item {
    id: root

    required property var model
    required property var session
    property var panel: null
    property bool reduceMotion: Motion.reduced

    readonly property string stage: model.stage
    readonly property real glassWidth: glass.width
    readonly property real glassHeight: glass.height
    readonly property real cornerRadius: stage === "card" ? 26 : Math.min(glass.width, glass.height) / 2

    width: glass.width + 32
    height: glass.height + 32
    visible: stage !== "hidden"

    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Floating Captions")

    Rectangle {
        id: glass
        objectName: "glass"
        x: 16
        y: 16
        width: root.model.size.width
        height: root.model.size.height
        radius: root.cornerRadius
        clip: true
        color: Theme.dark ? Qt.rgba(0.13, 0.13, 0.14, 0.94) : Qt.rgba(0.98, 0.98, 0.98, 0.94)
        border.width: 1
        border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1)

        Behavior on width {
            enabled: root.model.animationSpring > 0
            SpringAnimation { spring: root.model.animationSpring; damping: root.model.animationDamping; epsilon: 0.25 }
        }
        Behavior on height {
            enabled: root.model.animationSpring > 0
            SpringAnimation { spring: root.model.animationSpring; damping: root.model.animationDamping; epsilon: 0.25 }
        }

        Item {
            objectName: "seed"
            anchors.centerIn: parent
            width: 34
            height: 34
            opacity: root.stage === "seed" ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
            RecordingIndicator { anchors.centerIn: parent; size: 7 }
        }

        StageSwap {
            shown: root.stage === "card"
            reduceMotion: root.reduceMotion
            FloatingCaptionsCard {
                objectName: "card"
                model: root.model
                session: root.session
                panel: root.panel
            }
        }
        StageSwap {
            shown: root.stage === "pill"
            reduceMotion: root.reduceMotion
            FloatingCaptionsPill {
                objectName: "pill"
                model: root.model
                session: root.session
                panel: root.panel
            }
        }
        StageSwap {
            shown: root.stage === "saving"
            reduceMotion: root.reduceMotion
            SavingPill {
                objectName: "saving"
                model: root.model
                panel: root.panel
            }
        }
    }
}
