import QtQuick
import Corvanel

// The recording's two tracks at a glance: the microphone and speaker symbols beside the level strip.
Item {
    id: root

    property LevelHistory history: null

    implicitHeight: Math.max(icons.implicitHeight, 24)
    Accessible.ignored: true

    Column {
        id: icons
        width: 16
        // Centred on whole pixels, so the symbol is drawn sharp.
        y: Math.round((root.height - height) / 2)
        spacing: 3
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
        x: icons.width + 8
        width: root.width - x
        height: 24
        anchors.verticalCenter: parent.verticalCenter
        history: root.history
        microphoneTint: Theme.appTeal
        systemTint: Theme.speakerPalette[2]
        barWidth: 2.5
        spacing: 2
    }
}
