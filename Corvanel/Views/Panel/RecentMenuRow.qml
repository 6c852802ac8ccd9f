import QtQuick
import Corvanel

// A recent meeting: where it came from, its title (marked when not transcribed yet), when it was
// recorded and how long it is.
Item {
    id: root

    // {id, title, timeText, durationText, notTranscribed, appName, meeting (MeetingAppIcons.badgeMeeting)}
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

        Item {
            id: label
            width: parent.width
            implicitHeight: Math.max(icon.visible ? icon.height : 0, lines.implicitHeight)
            MeetingAppIcon {
                id: icon
                objectName: "appIcon"
                visible: root.showsAppIcon
                anchors.verticalCenter: parent.verticalCenter
                meeting: root.row.meeting || ({})
                size: 22
            }
            Column {
                id: lines
                x: icon.visible ? icon.width + 10 : 0
                width: label.width - x
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Item {
                    width: lines.width
                    height: Math.ceil(Math.max(mark.visible ? mark.height : 0, title.implicitHeight))
                    Symbol {
                        id: mark
                        objectName: "notTranscribed"
                        visible: root.row.notTranscribed === true
                        // Centred on whole pixels, so the symbol is drawn sharp.
                        y: Math.round((parent.height - height) / 2)
                        name: "exclamationmark.circle.fill"
                        pointSize: 11
                        color: Theme.appAmber
                        HoverHandler { id: markHover }
                        HoverTip { target: mark; text: qsTr("Not transcribed"); shown: markHover.hovered }
                    }
                    Text {
                        id: title
                        objectName: "title"
                        x: mark.visible ? mark.width + 6 : 0
                        width: parent.width - x
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.row.title || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.bodySize
                        color: Theme.primary
                    }
                }
                Item {
                    width: lines.width
                    height: Math.max(time.implicitHeight, duration.visible ? duration.implicitHeight : 0)
                    Text {
                        id: time
                        objectName: "time"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.row.timeText || ""
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondary
                    }
                    Text {
                        id: duration
                        objectName: "duration"
                        // On whole pixels, so the text is drawn as sharp as at the leading edge.
                        x: parent.width - Math.ceil(width)
                        anchors.verticalCenter: parent.verticalCenter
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
