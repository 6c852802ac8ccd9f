import QtQuick
import QtQuick.Controls
import Corvanel

// The settings window: its eight tabs at one fixed size, whatever tab is shown.
ApplicationWindow {
    id: window

    required property var settings

    title: qsTr("Settings")
    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.appCanvas

    // A request made while the window was hidden is applied as it comes back.
    onVisibleChanged: if (visible) settings.applyRequestedTab()

    SettingsContent {
        id: content
        anchors.fill: parent
        settings: window.settings
    }
}
