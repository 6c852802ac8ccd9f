import QtQuick
import Corvanel

// The speaker timeline's drawing: the track and the turns faded, the played part over them in full colour
// up to the playhead, and the knob. While playing, the played part and the knob run on by themselves at
// the playback speed (animators, which the render thread drives), so nothing here runs per frame; each new
// playhead starts them over from its own place. Takes no pointer events: the timeline above handles them.
Item {
    id: root

    property PlayerBarModel model: null
    // The played share, meaningful in 0…1, and how fast it grows (0 while it stands still).
    property real fraction: 0
    property real fractionPerSecond: 0
    property bool mirrored: false
    // How many times the playhead was placed; for tests.
    property int placements: 0
    readonly property bool advancing: advance.running

    function place() {
        advance.stop()
        placements += 1
        var w = width
        var f = Math.min(Math.max(fraction, 0), 1)
        var moves = f < 1 && fractionPerSecond > 0
        // The clip shows the played copy from the start to the playhead: it stands (1 − f) of the width to
        // the left, and the copy inside it as far to the right.
        playedClip.x = f * w - w
        played.x = w - f * w
        knob.x = f * w - knob.width / 2
        if (!moves)
            return
        advance.duration = Math.max(1, Math.round((1 - f) / fractionPerSecond * 1000))
        clipAdvance.from = f * w - w
        copyAdvance.from = w - f * w
        knobAdvance.from = f * w - knob.width / 2
        knobAdvance.to = w - knob.width / 2
        advance.start()
    }

    onFractionChanged: place()
    onFractionPerSecondChanged: place()
    onWidthChanged: place()
    Component.onCompleted: place()

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        transform: Scale { origin.x: content.width / 2; xScale: root.mirrored ? -1 : 1 }

        TimelineShapes {
            id: remaining
            objectName: "remaining"
            width: root.width
            height: root.height
            layoutWidth: root.width
            model: root.model
            opacityFactor: 0.28
            dark: Theme.dark
        }
        Item {
            id: playedClip
            objectName: "playedClip"
            width: root.width
            height: root.height
            clip: true
            TimelineShapes {
                id: played
                objectName: "played"
                width: root.width
                height: root.height
                layoutWidth: root.width
                model: root.model
                drawsTrack: false
                dark: Theme.dark
            }
        }
        Rectangle {
            id: knob
            objectName: "knob"
            width: 2
            height: 20
            radius: 1
            y: (root.height - height) / 2
            color: Theme.primary
        }
    }

    ParallelAnimation {
        id: advance
        property int duration: 1
        XAnimator { id: clipAdvance; target: playedClip; to: 0; duration: advance.duration }
        XAnimator { id: copyAdvance; target: played; to: 0; duration: advance.duration }
        XAnimator { id: knobAdvance; target: knob; duration: advance.duration }
    }
}
