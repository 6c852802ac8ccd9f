import QtQuick
import QtQuick.Controls
import Corvanel

// The settings window until the settings panes exist.
ApplicationWindow {
    title: qsTr("Settings")
    width: 640
    height: 420
    minimumWidth: 480
    minimumHeight: 320
    color: Theme.appCanvas

    Label {
        anchors.centerIn: parent
        text: qsTr("Settings will appear here.")
        color: Theme.secondary
    }
}
