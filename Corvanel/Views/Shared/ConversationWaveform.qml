import QtQuick
import Corvanel

// The recent sound of a recording as a strip of thin capsules, one per moment of the level history, the
// newest at the trailing edge: as tall as the louder track, in that track's tint, grey where silent or
// where the microphone was left out, fainter with age, the oldest part fading out.
Item {
    id: root

    property LevelHistory history: null
    property color microphoneTint: Theme.appTeal
    property color systemTint: Theme.speakerPalette[2]
    property color quietTint: Theme.secondary
    property real barWidth: 3
    property real spacing: 2.5
    // Right to left: the newest bar at the left.
    property bool mirrored: LayoutMirroring.enabled

    readonly property alias bars: barsModel.bars

    implicitHeight: 24
    Accessible.ignored: true

    LevelBarsModel {
        id: barsModel
        history: root.history
        width: root.width
        height: root.height
        barWidth: root.barWidth
        spacing: root.spacing
        mirrored: root.mirrored
    }

    Repeater {
        model: barsModel.count

        Rectangle {
            readonly property var bar: barsModel.bars[index] || ({x: 0, y: 0, width: 0, height: 0, radius: 0, kind: "quiet", opacity: 0, fade: 0})
            readonly property string kind: bar.kind
            x: bar.x
            y: bar.y
            width: bar.width
            height: bar.height
            radius: bar.radius
            opacity: bar.opacity * bar.fade
            color: kind === "system" ? root.systemTint : kind === "quiet" ? root.quietTint : root.microphoneTint
        }
    }
}
