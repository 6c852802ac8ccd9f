import QtQuick
import Corvanel

// The pane of meeting prompts; an empty form until its rows are built. It works from the user's defaults and
// the application's own resources, so it is made with nothing.
SettingsForm {
    objectName: "pane"
}
