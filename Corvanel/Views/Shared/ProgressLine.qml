import QtQuick
import Corvanel

// A thin rounded progress bar, as thick as its height. With a fraction it fills from the leading edge
// and glides to each new value; without one a segment sweeps across it, or, where motion is unwanted or
// no segment colour is given, the tint fills it at half opacity.
Item {
    id: root

    property var fraction: undefined // 0 to 1, or undefined when unknown
    property color tint: Theme.appTeal
    property color track: Theme.primarySoft
    property var segment: undefined  // the sweeping segment's colour, or undefined for no sweep
    property bool reduceMotion: Motion.reduced

    readonly property bool known: typeof fraction === "number" && !isNaN(fraction)
    readonly property bool sweeps: !known && segment !== undefined && segment !== null && !reduceMotion
    // Animated, so that only a new fraction glides and a resize does not.
    property real shownFraction: known ? Math.min(Math.max(fraction, 0), 1) : 0
    Behavior on shownFraction { NumberAnimation { duration: 350; easing.type: Easing.OutQuad } }

    implicitHeight: 4
    implicitWidth: 120
    Accessible.role: Accessible.ProgressBar

    Rectangle {
        objectName: "track"
        anchors.fill: parent
        radius: height / 2
        color: root.track
    }

    Rectangle {
        objectName: "fill"
        visible: root.known
        width: Math.max(root.height, root.shownFraction * root.width)
        height: root.height
        radius: height / 2
        color: root.tint
    }

    SlidingSegment {
        objectName: "sweep"
        anchors.fill: parent
        visible: root.sweeps
        color: root.sweeps ? root.segment : "transparent"
    }

    Rectangle {
        objectName: "busy"
        anchors.fill: parent
        visible: !root.known && !root.sweeps
        radius: height / 2
        color: root.tint
        opacity: 0.5
    }
}
