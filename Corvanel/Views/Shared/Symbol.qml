import QtQuick
import QtQuick.Shapes
import Corvanel

// A symbol of the interface by its name, drawn from our own outlines so that it looks the same on every
// desktop. `pointSize` is the side of the square the symbol fills.
Item {
    id: root

    property string name
    property color color: Theme.primary
    property real pointSize: Theme.bodySize

    // Outlines on a 100 × 100 square, filled even-odd so that inner shapes cut out.
    readonly property var outlines: ({
        "pause.fill": "M 22 12 L 40 12 L 40 88 L 22 88 Z M 60 12 L 78 12 L 78 88 L 60 88 Z",
        "play.fill": "M 22 8 L 88 50 L 22 92 Z",
        "checkmark.circle.fill": "M 50 4 A 46 46 0 1 1 49.99 4 Z M 27 50 L 43 66 L 74 35 L 67 28 L 43 52 L 34 43 Z",
        "mic.fill": "M 50 6 A 14 14 0 0 1 64 20 L 64 48 A 14 14 0 0 1 36 48 L 36 20 A 14 14 0 0 1 50 6 Z "
                    + "M 22 46 L 29 46 A 21 21 0 0 0 71 46 L 78 46 A 28 28 0 0 1 54 74 L 54 86 L 66 86 L 66 93 "
                    + "L 34 93 L 34 86 L 46 86 L 46 74 A 28 28 0 0 1 22 46 Z",
        "speaker.wave.2.fill": "M 6 36 L 24 36 L 48 14 L 48 86 L 24 64 L 6 64 Z "
                               + "M 60 33 A 22 22 0 0 1 60 67 L 55 62 A 15 15 0 0 0 55 38 Z "
                               + "M 71 20 A 40 40 0 0 1 71 80 L 66 75 A 33 33 0 0 0 66 25 Z"
    })
    readonly property bool isKnown: outlines[name] !== undefined

    implicitWidth: pointSize
    implicitHeight: pointSize
    Accessible.ignored: true

    Shape {
        anchors.centerIn: parent
        width: 100
        height: 100
        scale: Math.min(root.width, root.height) / 100
        visible: root.isKnown

        ShapePath {
            fillColor: root.color
            fillRule: ShapePath.OddEvenFill
            strokeColor: "transparent"
            strokeWidth: 0
            PathSvg { path: root.isKnown ? root.outlines[root.name] : "" }
        }
    }
}
