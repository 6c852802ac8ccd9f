import QtQuick
import Corvanel

// The application's ring: a circular stroke with a gap at the lower left holding a small light, and five
// bars inside. It shows a full ring, a progress arc or a short spinning arc; bars that follow levels, the
// still sound icon, the icon breathing, or none; and an amber light, the red recording light with its
// spreading pulse, or none. It takes no pointer events, so it can sit inside any control.
Item {
    id: root

    property var progress: undefined // a fraction, or undefined for none
    property bool spins: false
    property string bars: "icon"     // "levels", "icon", "breathing" or "hidden"
    property var levels: []          // for "levels": newest in the centre, older ones outwards
    property string light: "amber"   // "amber", "recording" or "off"
    property real thickness: 0.065   // line width as a share of the side
    property bool reduceMotion: Motion.reduced

    readonly property bool hasProgress: typeof progress === "number" && !isNaN(progress)
    readonly property real shownProgress: hasProgress ? Math.min(Math.max(progress, 0), 1) : 0
    readonly property bool turning: spins && !reduceMotion
    readonly property string shownBars: reduceMotion && bars === "breathing" ? "icon" : bars
    readonly property bool breathes: !reduceMotion
    // Repeating motion only while someone can see it. An animation left running on a hidden ring (the
    // record control's spinner while idle) still makes its window draw a frame at every vsync.
    readonly property bool onScreen: visible && Window.window !== null

    // The geometry keeps its last real size while the item has none.
    property real side: 0
    readonly property real lineWidth: Math.max(side * thickness, 1)
    readonly property real lightDiameter: Math.max(lineWidth * 1.6, side * 0.075)
    readonly property real radius: side / 2 - Math.max(lineWidth, lightDiameter) / 2
    readonly property real inner: 2 * radius - lineWidth
    readonly property real barWidth: Math.max(inner * 0.06, 1.5)
    readonly property real barSpacing: inner * 0.13
    readonly property var barShares: [0.211, 0.407, 0.593, 0.407, 0.211]
    readonly property real strokeEnd: turning ? 0.22 : hasProgress ? Math.max(shownProgress, 0.012) : 1

    readonly property real arcStart: 169
    readonly property real arcSweep: 292

    readonly property color ringColor: Theme.appTeal
    readonly property color trackColor: Theme.withOpacity(Theme.primary, 0.1)
    readonly property color barColor: Theme.primary
    readonly property color amberColor: Theme.appAmber
    readonly property color recordingColor: Theme.appRed

    function relayout() {
        var s = Math.min(width, height)
        if (s > 0)
            side = s
    }
    onWidthChanged: relayout()
    onHeightChanged: relayout()
    Component.onCompleted: relayout()

    implicitWidth: 30
    implicitHeight: 30
    Accessible.ignored: true

    Item {
        id: canvas
        objectName: "canvas"
        width: root.side
        height: root.side
        anchors.centerIn: parent

        StrokedArc {
            id: track
            objectName: "track"
            anchors.fill: parent
            visible: root.turning || root.hasProgress
            color: root.trackColor
            lineWidth: root.lineWidth
            radius: root.radius
            startAngle: root.arcStart
            sweepAngle: root.arcSweep
        }

        Item {
            id: ringBody
            objectName: "ringBody"
            anchors.fill: parent

            StrokedArc {
                id: ring
                objectName: "ring"
                anchors.fill: parent
                property real end: root.strokeEnd
                Behavior on end { NumberAnimation { duration: 450; easing.type: Easing.OutQuad } }
                color: root.ringColor
                lineWidth: root.lineWidth
                radius: root.radius
                startAngle: root.arcStart
                sweepAngle: root.arcSweep * ring.end
            }

            NumberAnimation {
                id: spin
                objectName: "spin"
                target: ringBody
                property: "rotation"
                from: 0
                to: 360
                duration: 1400
                loops: Animation.Infinite
                running: root.turning && root.onScreen
                onStopped: ringBody.rotation = 0
            }
        }

        Repeater {
            id: barRepeater
            model: 5

            Rectangle {
                id: bar
                objectName: "bar" + index

                readonly property real fullHeight: root.inner * root.barShares[index]
                readonly property int levelIndex: [4, 2, 0, 1, 3][index]
                readonly property real level: {
                    var value = root.levels[levelIndex]
                    return typeof value === "number" && !isNaN(value) ? value : 0
                }
                // The share of the full height: levels move it (animated), the icon holds it at 1.
                property real factor: root.shownBars === "levels" ? (level <= 0 ? 0.12 : Math.min(level, 1) * 0.88 + 0.12) : 1
                Behavior on factor { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                // The breathing's own share, 1 while the bars do not breathe.
                property real breath: 1
                readonly property real breathLow: fullHeight > 0 ? Math.max(fullHeight * 0.35, root.barWidth) / fullHeight : 1

                visible: root.shownBars !== "hidden"
                width: root.barWidth
                height: Math.max(root.barWidth, fullHeight * factor * breath)
                radius: root.barWidth / 2
                x: root.side / 2 + root.barSpacing * (index - 2) - width / 2
                y: root.side / 2 - height / 2
                color: root.barColor

                SequentialAnimation {
                    objectName: "breathe"
                    running: root.shownBars === "breathing" && root.onScreen
                    // The centre bar leads; each bar waits at its low height until its turn.
                    PropertyAction { target: bar; property: "breath"; value: bar.breathLow }
                    PauseAnimation { duration: [2, 1, 0, 1, 2][index] * 160 }
                    SequentialAnimation {
                        loops: Animation.Infinite
                        NumberAnimation { target: bar; property: "breath"; from: bar.breathLow; to: 1; duration: 850; easing.type: Easing.InOutQuad }
                        NumberAnimation { target: bar; property: "breath"; from: 1; to: bar.breathLow; duration: 850; easing.type: Easing.InOutQuad }
                    }
                    onStopped: bar.breath = 1
                }
            }
        }

        Rectangle {
            id: lightPulse
            objectName: "lightPulse"
            width: root.lightDiameter
            height: root.lightDiameter
            radius: width / 2
            x: root.side / 2 - root.radius * 0.7071067811865475 - width / 2
            y: root.side / 2 + root.radius * 0.7071067811865476 - height / 2
            color: "transparent"
            border.width: 1
            border.color: root.recordingColor
            opacity: 0

            ParallelAnimation {
                id: pulse
                objectName: "pulse"
                running: root.light === "recording" && root.breathes && root.onScreen
                loops: Animation.Infinite
                NumberAnimation { target: lightPulse; property: "scale"; from: 1; to: 3; duration: 1600; easing.type: Easing.OutQuad }
                NumberAnimation { target: lightPulse; property: "opacity"; from: 0.9; to: 0; duration: 1600; easing.type: Easing.OutQuad }
                onStopped: { lightPulse.scale = 1; lightPulse.opacity = 0 }
            }
        }

        Rectangle {
            id: lightDot
            objectName: "lightDot"
            width: root.lightDiameter
            height: root.lightDiameter
            radius: width / 2
            x: lightPulse.x
            y: lightPulse.y
            visible: root.light !== "off"
            color: root.light === "recording" ? root.recordingColor : root.amberColor
        }
    }
}
