import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// One choosable row of the Speakers pane: a radio mark, the row's name and a sentence or two under it.
// Clicking anywhere on it chooses it; a row that is not available is dimmed and takes no click.
ChoiceRow {
    id: option

    property bool isAvailable: true
    signal select()

    width: parent ? parent.width : 0
    implicitHeight: line.implicitHeight + 20
    enabled: isAvailable
    showsHover: true
    onClicked: select()

    contentItem: Item {
        RowLayout {
            id: line
            x: 12
            y: 10
            width: option.width - 24
            spacing: 10

            // The mark sits on the title's first line.
            Item {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                implicitWidth: 16
                implicitHeight: 16

                Rectangle {
                    objectName: "mark"
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: option.isSelected ? 2 : 1.5
                    border.color: option.isSelected ? Theme.appTeal : Theme.secondary
                }
                Rectangle {
                    objectName: "markDot"
                    visible: option.isSelected
                    width: 8
                    height: 8
                    radius: 4
                    anchors.centerIn: parent
                    color: Theme.appTeal
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: option.title
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.bodySize
                    color: option.isAvailable ? Theme.primary : Theme.secondary
                }
                Label {
                    objectName: "detail"
                    Layout.fillWidth: true
                    text: option.detail
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.calloutSize
                    color: Theme.secondary
                }
            }
        }
    }
}
