import QtQuick
import QtQuick.Controls
import Corvanel

// The menu of a meeting row: "Show in Files", "Transcribe Again" and "Delete…". The last two are off
// while the meeting is processed or recorded.
//
// `actions` is anything with `showInFiles(id)`, `transcribeAgain(id)` and `requestDelete(id)`.
Menu {
    id: root

    property string meetingID
    property bool isBusy: false
    property var actions: null

    MenuItem {
        objectName: "showInFiles"
        text: qsTr("Show in Files")
        onTriggered: if (root.actions) root.actions.showInFiles(root.meetingID)
    }
    MenuItem {
        objectName: "transcribeAgain"
        text: qsTr("Transcribe Again")
        enabled: !root.isBusy
        onTriggered: if (root.actions) root.actions.transcribeAgain(root.meetingID)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "delete"
        text: qsTr("Delete…")
        enabled: !root.isBusy
        palette.windowText: Theme.appRed
        onTriggered: if (root.actions) root.actions.requestDelete(root.meetingID)
    }
}
