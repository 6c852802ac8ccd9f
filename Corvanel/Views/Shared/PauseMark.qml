import QtQuick
import Corvanel

// The mark of a pause in a recording's transcript: a pause symbol, "Paused for …" and a hairline over the
// rest of the width, sized from the transcript's text.
Item {
    id: root

    property var pause: ({at: 0, duration: 0})
    property real textSize: 13

    readonly property real symbolSize: Math.max(textSize - 7, 8)
    readonly property real labelSize: Math.max(textSize - 3.5, 11)

    implicitWidth: symbol.implicitWidth + row.spacing + label.implicitWidth
    implicitHeight: Math.max(symbol.implicitHeight, label.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: Texts.recordingPausedFor(pause.duration)

    Row {
        id: row
        width: root.width
        spacing: 8

        Symbol {
            id: symbol
            objectName: "symbol"
            name: "pause.fill"
            pointSize: root.symbolSize
            color: Theme.secondary
            anchors.verticalCenter: parent.verticalCenter
        }

        Text {
            id: label
            objectName: "label"
            text: Texts.pausedFor(root.pause.duration)
            font.pixelSize: Math.round(root.labelSize)
            font.weight: Font.Medium
            color: Theme.secondary
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }

        Rectangle {
            objectName: "hairline"
            height: 1
            width: Math.max(0, row.width - x)
            color: Theme.primarySoft
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
