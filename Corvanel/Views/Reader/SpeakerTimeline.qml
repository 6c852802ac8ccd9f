import QtQuick
import Corvanel

// The seek bar of the player bar: the meeting's turns of speech by speaker, the played part and the
// playhead. Pressing or dragging anywhere seeks (a plain click too); hovering tells the bar the time under
// the pointer and draws a thin line there; a drag ticks at each change of speaker. One slider for screen
// readers, stepping 15 seconds.
Item {
    id: root

    property PlayerBarModel model: null
    readonly property PlaybackController playback: model ? model.playback : null
    // The time under the pointer while hovering without a drag; the bar reads it.
    property var hoverTime: undefined
    property var hoverLocation: undefined
    property var dragFraction: undefined
    property var dragSpeakerKey: undefined

    readonly property real duration: model ? model.timelineDuration : 0.01
    readonly property bool rightToLeft: LayoutMirroring.enabled

    function fractionAt(x) {
        var f = width > 1 ? x / width : x
        f = Math.min(Math.max(f, 0), 1)
        return rightToLeft ? 1 - f : f
    }

    function hover(x) {
        var f = fractionAt(x)
        hoverLocation = width * f
        hoverTime = dragFraction === undefined ? duration * f : undefined
    }

    function leave() {
        hoverLocation = undefined
        hoverTime = undefined
    }

    function dragTo(x) {
        var f = fractionAt(x)
        dragFraction = f
        hoverTime = undefined
        if (playback)
            playback.seek(duration * f, true)
        tick(duration * f)
    }

    function endDrag() {
        dragFraction = undefined
        dragSpeakerKey = undefined
    }

    // The first speaker met gives none, and a gap between spans keeps the last one.
    function tick(time) {
        var key = model ? model.spanKeyAt(time) : undefined
        if (key === undefined || key === dragSpeakerKey)
            return
        if (dragSpeakerKey !== undefined)
            model.tick()
        dragSpeakerKey = key
    }

    function step(seconds) {
        if (model)
            model.skip(seconds)
    }

    // Read again at every change the controller publishes.
    function playheadFraction(currentTime, playing, duration) {
        if (!playback)
            return 0
        return Math.min(Math.max(playback.projectedTime() / duration, 0), 1)
    }

    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("Playback position")
    Accessible.description: model ? model.timestamp(playback ? playback.currentTime : 0) : ""
    Accessible.onIncreaseAction: step(15)
    Accessible.onDecreaseAction: step(-15)

    TimelineLayers {
        id: layers
        objectName: "layers"
        anchors.fill: parent
        model: root.model
        mirrored: root.rightToLeft
        fraction: root.dragFraction !== undefined ? root.dragFraction
                  : root.playheadFraction(root.playback ? root.playback.currentTime : 0,
                                          root.playback ? root.playback.isPlaying : false, root.duration)
        fractionPerSecond: root.dragFraction === undefined && root.playback && root.playback.isPlaying
                           ? root.playback.rate / root.duration : 0
    }

    HoverHandler {
        id: hoverHandler
        onPointChanged: if (hovered) root.hover(point.position.x)
        onHoveredChanged: hovered ? root.hover(point.position.x) : root.leave()
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: (mouse) => root.dragTo(mouse.x)
        onPositionChanged: (mouse) => { if (pressed) root.dragTo(mouse.x) }
        onReleased: root.endDrag()
        onCanceled: root.endDrag()
    }

    Rectangle {
        objectName: "hoverLine"
        visible: root.hoverLocation !== undefined && root.dragFraction === undefined
        width: 1
        height: 16
        anchors.verticalCenter: parent.verticalCenter
        readonly property real offset: Math.min(Math.max(root.hoverLocation || 0, 0), root.width) - 0.5
        x: root.rightToLeft ? root.width - offset - width : offset
        color: Theme.withOpacity(Theme.primary, 0.45)
    }
}
