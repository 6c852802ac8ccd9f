import QtQuick
import Corvanel

// The card's top row: the recording state and time, the muted microphone, the meeting's title (which
// opens the recording's page), and the controls, which show only while the pointer is over the panel.
Item {
    id: root

    required property var model
    required property var session
    property bool reduceMotion: Motion.reduced
    readonly property bool isPaused: session.isPaused
    readonly property bool hasStart: !isNaN(session.recordingStart.getTime())
    readonly property real controlsOpacity: model.isHovered ? 1 : 0

    height: 42

    Row {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Row {
            id: state
            objectName: "recordingState"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            Accessible.role: Accessible.StaticText
            Accessible.name: root.isPaused ? qsTr("Paused") : qsTr("Recording")
            Accessible.description: time.text

            RecordingStateIndicator {
                anchors.verticalCenter: parent.verticalCenter
                isPaused: root.isPaused
                size: 7
            }
            ElapsedTime {
                id: time
                objectName: "time"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.hasStart
                start: root.session.recordingStart
                pausedAt: root.session.pausedAt
                // A font takes whole pixel sizes: 12.5 points round up.
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: root.isPaused ? Theme.secondary : Theme.primary
                Accessible.ignored: true
            }
        }

        Item {
            id: muted
            objectName: "muted"
            anchors.verticalCenter: parent.verticalCenter
            width: shown ? 17 : 0
            height: 10
            readonly property bool shown: root.session.showsMuted
            opacity: shown ? 1 : 0
            scale: shown ? 1 : 0.5
            visible: opacity > 0
            Behavior on opacity { enabled: !root.reduceMotion; SpringAnimation { spring: 6; damping: 1; epsilon: 0.01 } }
            Behavior on scale { enabled: !root.reduceMotion; SpringAnimation { spring: 6; damping: 1; epsilon: 0.01 } }
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Muted")
            Symbol {
                x: 7
                anchors.verticalCenter: parent.verticalCenter
                name: "mic.slash.fill"
                pointSize: 10
                color: Theme.appAmber
            }
        }

        Pressable {
            id: title
            objectName: "title"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.session.meetingTitle.length > 0
            activeFocusOnTab: false
            width: visible ? titleRow.width + 10 : 0
            height: 24
            text: root.session.meetingTitle
            Accessible.description: qsTr("Show the recording")
            onClicked: root.model.openRecording()

            Row {
                id: titleRow
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    id: titleText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(0, root.width - 16 - state.width - muted.width - 10 - 12 - 10 - controls.width - 9))
                    text: root.session.meetingTitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.secondary
                }
                Symbol {
                    objectName: "arrow"
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.up.forward"
                    pointSize: 8
                    color: Theme.secondary
                    opacity: root.controlsOpacity
                    Behavior on opacity { NumberAnimation { duration: root.model.hoverDuration * 1000; easing.type: Easing.OutQuad } }
                }
            }
            HoverTip { target: title; text: qsTr("Show the recording"); shown: title.hovered }
        }
    }

    Row {
        id: controls
        objectName: "controls"
        anchors.right: parent.right
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        opacity: root.controlsOpacity
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: root.model.hoverDuration * 1000; easing.type: Easing.OutQuad } }

        HeaderButton {
            objectName: "collapse"
            systemImage: "minus"
            text: qsTr("Collapse")
            onClicked: root.model.collapseCard()
        }
        HeaderButton {
            objectName: "close"
            systemImage: "xmark"
            text: qsTr("Close")
            onClicked: root.model.closeCard()
        }
        Item { width: 4; height: 1 }
        HeaderButton {
            objectName: "pause"
            systemImage: root.isPaused ? "play.fill" : "pause.fill"
            text: root.isPaused ? qsTr("Resume Recording") : qsTr("Pause Recording")
            enabled: !root.session.isChangingPause
            onClicked: root.model.togglePauseRecording()
        }
        Item { width: 4; height: 1 }
        StopButton {
            objectName: "stop"
            onClicked: root.model.stopRecording()
        }
    }
}
