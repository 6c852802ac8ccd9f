import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// A recent meeting: where it came from, its title (marked when not transcribed yet), when it was
// recorded and how long it is.
Item {
    id: root

    // {id, title, timeText, durationText, notTranscribed, appName}
    property var row: ({})
    property bool showsAppIcon: true
    property bool showsFocusRing: false
    signal activated(string meetingID)

    width: parent ? parent.width : 330
    implicitHeight: button.implicitHeight

    MenuRowButtonStyle {
        id: button
        objectName: "button"
        x: 6
        width: root.width - 12
        showsFocusRing: root.showsFocusRing
        Accessible.name: root.row.title || ""
        Accessible.description: [root.row.timeText || "", root.row.durationText || ""].filter(function(t) { return t !== "" }).join(", ")
        onClicked: root.activated(root.row.id)

        contentItem: RowLayout {
            spacing: 10
            MeetingAppTile {
                objectName: "appIcon"
                visible: root.showsAppIcon
                appName: root.row.appName || ""
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
            }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    Symbol {
                        id: mark
                        objectName: "notTranscribed"
                        visible: root.row.notTranscribed === true
                        name: "exclamationmark.circle.fill"
                        pointSize: 11
                        color: Theme.appAmber
                        HoverHandler { id: markHover }
                        ToolTip.visible: markHover.hovered
                        ToolTip.text: qsTr("Not transcribed")
                    }
                    Text {
                        objectName: "title"
                        Layout.fillWidth: true
                        text: root.row.title || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.bodySize
                        color: Theme.primary
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        objectName: "time"
                        text: root.row.timeText || ""
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondary
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                    Text {
                        objectName: "duration"
                        visible: text !== ""
                        text: root.row.durationText || ""
                        font.pixelSize: Theme.captionSize
                        color: Theme.tertiary
                    }
                }
            }
        }
    }
}
