import QtQuick
import Corvanel

// A segment 30 % of the line's width that enters at the left, crosses and leaves at the right once every
// 1.6 s, cut to the rounded line. Its phase comes from the wall clock, so every sweep in the application
// is in step and a resize or a new colour never restarts it.
Item {
    id: root

    property color color: Theme.appTeal
    readonly property real period: 1600
    property real phase: 0 // 0 to 1 through one sweep

    readonly property real segmentWidth: width * 0.3
    // The segment's centre, from just outside the left edge to just outside the right.
    readonly property real centre: -segmentWidth / 2 + phase * (width + segmentWidth)

    function sync() { phase = (Date.now() % period) / period }

    clip: true
    Accessible.ignored: true
    Component.onCompleted: sync()

    FrameAnimation {
        objectName: "slide"
        running: root.visible && root.Window.window !== null
        onTriggered: root.sync()
    }

    // Where the segment and the line overlap; its rounded ends meet the line's own ends.
    Rectangle {
        objectName: "segment"
        readonly property real leading: Math.max(0, root.centre - root.segmentWidth / 2)
        readonly property real trailing: Math.min(root.width, root.centre + root.segmentWidth / 2)
        x: leading
        width: Math.max(0, trailing - leading)
        height: root.height
        radius: root.height / 2
        color: root.color
        visible: width > 0
    }
}
