import QtQuick
import Corvanel

// The two tracks of the recording side by side: their keys, then the scrolling waveform of their recent
// levels. While the user is muted in the meeting application and the muted microphone is left out of
// the recording, the microphone's key says so.
Item {
    id: root

    property LevelHistory history: null
    // The meeting application the user is muted in; empty otherwise.
    property string mutedIn: ""

    readonly property bool isMuted: mutedIn !== ""
    readonly property real keysWidth: 118

    implicitWidth: 480
    implicitHeight: 40 + 8

    Column {
        id: keys
        objectName: "keys"
        x: 0
        width: root.keysWidth
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        TrackKey {
            objectName: "microphoneKey"
            title: root.isMuted ? qsTr("Muted") : qsTr("You")
            systemImage: root.isMuted ? "mic.slash.fill" : "mic.fill"
            tint: root.isMuted ? Theme.appAmber : Theme.appTeal
            isActive: !root.isMuted && root.history !== null && root.history.isMicrophoneActive
            help: root.isMuted ? qsTr("While you’re muted in %1, Corvanel leaves your microphone out of the recording.").arg(root.mutedIn) : ""
        }
        TrackKey {
            objectName: "systemKey"
            title: qsTr("Meeting audio")
            systemImage: "speaker.wave.2.fill"
            tint: Theme.speakerPalette[2]
            isActive: root.history !== null && root.history.isSystemActive
        }
    }

    ConversationWaveform {
        objectName: "waveform"
        x: root.keysWidth + 12
        width: Math.max(0, root.width - x)
        height: 40
        anchors.verticalCenter: parent.verticalCenter
        history: root.history
        microphoneTint: Theme.appTeal
        systemTint: Theme.speakerPalette[2]
        barWidth: 2
        spacing: 2
    }
}
