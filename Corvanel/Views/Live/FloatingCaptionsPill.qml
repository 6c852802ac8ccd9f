import QtQuick
import Corvanel

// The folded pill: state, time and sound; a click opens the card, a drag moves the panel.
Item {
    id: root

    required property var model
    required property var session
    property var panel: null
    readonly property bool isPaused: session.isPaused

    anchors.fill: parent

    Accessible.role: Accessible.Button
    Accessible.name: isPaused ? qsTr("Paused") : qsTr("Recording")
    Accessible.description: layout.time.text
    Accessible.onPressAction: root.model.expandPill()

    PillLayout {
        id: layout
        anchors.verticalCenter: parent.verticalCenter
        isPaused: root.isPaused
        time.start: root.session.recordingStart
        time.pausedAt: root.session.pausedAt
        time.fallback: "0:00"
        ConversationWaveform {
            objectName: "waveform"
            anchors.fill: parent
            history: root.session.levelHistory
            microphoneTint: Theme.appTeal
            systemTint: Theme.speakerPalette[2]
            barWidth: 2
            spacing: 1.5
            opacity: root.isPaused ? 0.4 : 1
        }
    }

    PanelDragArea {
        panel: root.panel
        onTapped: root.model.expandPill()
    }
}
