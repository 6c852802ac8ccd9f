import QtQuick
import Corvanel

// The pane of syncing the library; an empty form until its rows are built.
SettingsForm {
    required property var settings
    objectName: "pane"
}
