import QtQuick
import QtQuick.Controls
import Corvanel

// The rows of the "transcript is ready" notice in the General pane: its switch, which shows on only while
// the desktop shows our notices too, and while it does not, a note that says so with a button to the
// desktop's notification settings when there are any to open.
Column {
    id: rows

    // A NotificationSettings.
    required property var notifications
    property bool reduceMotion: Motion.reduced

    width: parent ? parent.width : 0

    // The status is read as the rows come on screen.
    Component.onCompleted: notifications.appear()

    FormRow {
        objectName: "notifyRow"
        label: qsTr("Notify when a transcript is ready")
        ToggleSwitch {
            objectName: "notifyToggle"
            text: qsTr("Notify when a transcript is ready")
            width: 40
            height: 24
            checked: rows.notifications.shownOn
            reduceMotion: rows.reduceMotion
            onToggled: rows.notifications.setNotifies(!checked)
        }
    }
    NoteRow {
        objectName: "deniedNote"
        visible: rows.notifications.showsDeniedNote
        text: qsTr("This desktop shows no notifications from Corvanel.")
        buttonTitle: rows.notifications.canOpenSystemSettings ? qsTr("Open Settings…") : ""
        onButtonClicked: rows.notifications.openSystemSettings()
    }
}
