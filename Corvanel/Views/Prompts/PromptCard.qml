import QtQuick
import Corvanel

// The prompt's card: the application's icon, then the headline and what follows it (or the list of
// calendar meetings offered), and for a calendar offer the close mark at the top trailing corner. Always
// 340 wide; as high as its texts need.
Item {
    id: root

    required property var model

    readonly property string form: model.textForm
    readonly property bool showsClose: model.kind === "upcoming"

    implicitWidth: 340
    implicitHeight: Math.max(icon.height, column.implicitHeight) + 28

    PromptIcon {
        id: icon
        objectName: "cardIcon"
        x: 14
        y: 14
        size: 38
        showsBadge: true
        appPath: root.model.appPath
        tile: root.model.tile
    }

    Column {
        id: column
        x: icon.x + icon.width + 12
        y: 14
        width: root.width - x - 14 - (root.showsClose ? close.width + 12 : 0)
        spacing: root.form === "events" ? 10 : 3

        Text {
            objectName: "headline"
            visible: root.form !== "events"
            width: parent.width
            text: root.model.headline
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.primary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            // Named explicitly, so that a headline that changes while it shows (the meeting's title
            // learning who takes part) tells assistive technologies of its new text.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PromptTimeLine {
            objectName: "since"
            visible: root.form === "since"
            start: root.model.recordingSince
        }
        Text {
            objectName: "detail"
            visible: root.form === "detail" || (root.form === "line" && text !== "")
            width: parent.width
            text: root.model.detail
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondary
            wrapMode: root.form === "detail" ? Text.Wrap : Text.NoWrap
            maximumLineCount: root.form === "detail" ? 2 : 1
            elide: root.form === "detail" ? Text.ElideRight : Text.ElideMiddle
        }
        PromptTimeLine {
            objectName: "recordingLine"
            visible: root.form === "line" && !isNaN(root.model.recordingStart.getTime())
            start: root.model.recordingStart
            pausedAt: root.model.recordingPausedAt
            lead: isPaused ? qsTr("Paused · ") : qsTr("Still recording · ")
        }
        Repeater {
            objectName: "eventRows"
            model: root.form === "events" ? root.model.eventRows : null
            PromptEventRow {
                width: column.width
                onJoin: function(eventID) { root.model.pressJoin(eventID) }
            }
        }
    }

    Pressable {
        id: close
        objectName: "close"
        visible: root.showsClose
        x: root.width - 14 - width
        y: 14
        width: 18
        height: 18
        text: qsTr("Close")
        onClicked: root.model.pressClose()
        Symbol {
            anchors.centerIn: parent
            name: "xmark"
            pointSize: 9
            color: Theme.secondary
        }
        HoverTip { target: close; text: close.text; shown: close.hovered }
    }
}
