import QtQuick
import Corvanel

// The pane of transcripts and vocabulary; an empty form until its rows are built.
SettingsForm {
    required property var settings
    objectName: "pane"
}
