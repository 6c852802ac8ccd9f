import QtQuick
import QtQuick.Controls
import Corvanel

// One way of naming speakers on the speakers page: a radio mark and its texts; a click anywhere on it
// chooses it.
ChoiceRow {
    id: row

    property string mode
    property string selection
    property string note
    signal chosen(string mode)

    isSelected: selection === mode

    implicitWidth: 440
    implicitHeight: line.implicitHeight + 8
    onClicked: chosen(mode)

    contentItem: Item {
        Row {
            id: line
            y: 4
            width: row.width
            spacing: 10

            Item {
                width: 16
                height: 16
                y: 2
                Rectangle {
                    objectName: "mark"
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: row.isSelected ? 2 : 1.5
                    border.color: row.isSelected ? Theme.appTeal : Theme.secondary
                }
                Rectangle {
                    objectName: "markDot"
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.appTeal
                    scale: row.isSelected ? 1 : 0
                    Behavior on scale { SpringAnimation { spring: Theme.spring(0.25, 1).spring; damping: Theme.spring(0.25, 1).damping; epsilon: 0.01 } }
                }
            }
            Column {
                width: row.width - 26
                spacing: 2
                Text {
                    width: parent.width
                    text: row.title
                    color: Theme.primary
                    font.pixelSize: Theme.bodySize
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: row.detail
                    color: Theme.secondary
                    font.pixelSize: Theme.calloutSize
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    visible: row.note !== ""
                    text: row.note
                    color: Theme.tertiary
                    font.pixelSize: Theme.captionSize
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
