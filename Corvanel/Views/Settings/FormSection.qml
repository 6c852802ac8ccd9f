import QtQuick
import QtQuick.Controls
import Corvanel

// One section of a settings form: an optional header, its rows on a rounded card with a hairline between
// each, and footer lines under the card in the secondary style, 4 points apart.
Column {
    id: section

    property string header
    property var footerLines: []
    default property alias rows: rowsColumn.data

    width: parent ? parent.width : 0
    spacing: 6

    Label {
        objectName: "header"
        visible: section.header !== ""
        leftPadding: 4
        text: section.header
        font.pixelSize: Theme.bodySize
        font.weight: Font.DemiBold
        color: Theme.primary
    }

    Rectangle {
        width: section.width
        height: rowsColumn.implicitHeight
        radius: 8
        color: Theme.dark ? Theme.withOpacity("white", 0.05) : Theme.withOpacity("black", 0.03)
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.08)

        Column {
            id: rowsColumn
            width: parent.width
        }
    }

    Column {
        objectName: "footer"
        visible: section.footerLines.length > 0
        width: section.width
        leftPadding: 4
        rightPadding: 4
        spacing: 4

        Repeater {
            model: section.footerLines
            Label {
                required property string modelData
                required property int index
                objectName: "footerLine" + index
                width: section.width - 8
                text: modelData
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.subheadlineSize
                color: Theme.secondary
            }
        }
    }
}
