import QtQuick
import Corvanel

// The pane of speakers and remembered voices; an empty form until its rows are built.
SettingsForm {
    required property var settings
    objectName: "pane"
}
