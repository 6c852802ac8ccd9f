import QtQuick

// One stage's view inside the glass: it fades in a moment after the stage begins and out quickly as it
// ends, so the size spring carries the change between stages.
Item {
    id: root

    property bool shown: false
    property bool reduceMotion: false
    default property alias content: holder.data

    anchors.fill: parent
    opacity: 0
    visible: opacity > 0
    states: State {
        name: "shown"
        when: root.shown
        PropertyChanges { target: root; opacity: 1 }
    }
    transitions: [
        Transition {
            to: "shown"
            SequentialAnimation {
                PauseAnimation { duration: root.reduceMotion ? 0 : 140 }
                NumberAnimation { property: "opacity"; duration: root.reduceMotion ? 100 : 260; easing.type: Easing.OutQuad }
            }
        },
        Transition {
            from: "shown"
            NumberAnimation { property: "opacity"; duration: 120; easing.type: Easing.InQuad }
        }
    ]

    Item {
        id: holder
        anchors.fill: parent
    }
}
