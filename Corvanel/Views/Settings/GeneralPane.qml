import QtQuick
import Corvanel

// The pane of the general choices; an empty form until its rows are built.
SettingsForm {
    required property var settings
    objectName: "pane"
}
