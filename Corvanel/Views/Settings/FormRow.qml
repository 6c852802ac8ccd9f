import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// A row of a form section: its label at the leading edge, its control at the trailing edge, and an
// optional note under both. A hairline separates it from the row above.
Item {
    id: row

    property string label
    property bool monospacedLabel: false
    property string note
    property color noteColor: Theme.secondary
    property bool first: false
    default property alias control: controlHolder.data

    width: parent ? parent.width : 0
    implicitHeight: Math.max(36, line.implicitHeight + 16) + (noteLabel.visible ? noteLabel.implicitHeight + 2 : 0)

    Rectangle {
        visible: !row.first
        x: 12
        width: row.width - 24
        height: 1
        color: Theme.withOpacity(Theme.primary, 0.08)
    }

    RowLayout {
        id: line
        x: 12
        width: row.width - 24
        y: (Math.max(36, implicitHeight + 16) - implicitHeight) / 2
        spacing: 12

        Label {
            objectName: "label"
            Layout.fillWidth: true
            text: row.label
            elide: Text.ElideRight
            font.family: row.monospacedLabel ? "monospace" : Qt.application.font.family
            font.pixelSize: Theme.bodySize
            color: Theme.primary
        }
        Item {
            id: controlHolder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    Label {
        id: noteLabel
        objectName: "note"
        visible: row.note !== ""
        x: 12
        y: Math.max(36, line.implicitHeight + 16) - 6
        width: row.width - 24
        text: row.note
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.captionSize
        color: row.noteColor
    }
}
