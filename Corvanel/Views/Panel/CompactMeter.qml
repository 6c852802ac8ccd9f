import QtQuick
import QtQuick.Layouts
import Corvanel

// The recording's two tracks at a glance: the microphone and speaker symbols beside the level strip.
RowLayout {
    id: root

    property LevelHistory history: null

    spacing: 8
    Accessible.ignored: true

    Column {
        spacing: 3
        Layout.preferredWidth: 16
        Layout.alignment: Qt.AlignVCenter
        Symbol { anchors.horizontalCenter: parent.horizontalCenter; name: "mic.fill"; pointSize: 9; color: Theme.appTeal }
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "speaker.wave.2.fill"
            pointSize: 9
            color: Theme.speakerPalette[2]
        }
    }

    ConversationWaveform {
        objectName: "waveform"
        Layout.fillWidth: true
        Layout.preferredHeight: 24
        history: root.history
        microphoneTint: Theme.appTeal
        systemTint: Theme.speakerPalette[2]
        barWidth: 2.5
        spacing: 2
    }
}
