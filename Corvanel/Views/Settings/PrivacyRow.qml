import QtQuick
import QtQuick.Controls
import Corvanel

// One row of the About pane's privacy section: a symbol in teal beside a title and its detail.
Item {
    id: row

    property string systemImage
    property string title
    property string detail
    property bool first: false

    width: parent ? parent.width : 0
    implicitHeight: content.implicitHeight + 20

    Rectangle {
        visible: !row.first
        x: 12
        width: row.width - 24
        height: 1
        color: Theme.withOpacity(Theme.primary, 0.08)
    }

    Row {
        id: content
        x: 12
        y: 10
        width: row.width - 24
        spacing: 12

        Item {
            width: 22
            height: symbol.height
            Symbol {
                id: symbol
                objectName: "symbol"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 1
                name: row.systemImage
                pointSize: 16
                color: Theme.appTeal
            }
        }
        Column {
            width: content.width - 22 - content.spacing
            spacing: 2
            Label {
                objectName: "title"
                width: parent.width
                text: row.title
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.bodySize
                font.weight: Font.Medium
                color: Theme.primary
            }
            Label {
                objectName: "detail"
                width: parent.width
                text: row.detail
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                color: Theme.secondary
            }
        }
    }
}
