import QtQuick
import QtQuick.Controls
import Corvanel

// "Check for Updates…" as a link: asks the updater to check now, and is disabled while it cannot.
LinkButton {
    // An Updates.
    required property var updates

    objectName: "checkForUpdatesButton"
    text: qsTr("Check for Updates…")
    enabled: updates !== null && updates.canCheck
    onClicked: updates.checkForUpdates()
}
