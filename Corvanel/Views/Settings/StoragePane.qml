import QtQuick
import Corvanel

// The pane of the library's storage; an empty form until its rows are built.
SettingsForm {
    required property var settings
    objectName: "pane"
}
