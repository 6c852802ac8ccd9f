import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The content of the settings window, 640 × 600: a row of tabs, each with its symbol over its title, and
// below it the pane of the selected tab, made when its tab is shown.
Pane {
    id: content

    required property var settings
    readonly property var tabs: settings.tabs
    readonly property int currentIndex: indexOf(settings.tab)

    function indexOf(value) {
        for (let i = 0; i < tabs.length; ++i)
            if (tabs[i].value === value)
                return i
        return 0
    }

    // The tab `step` places after the current one, around the ends, as the keyboard asks for it.
    function stepTab(step) {
        settings.tab = tabs[(currentIndex + step + tabs.length) % tabs.length].value
        enterPane()
    }

    // The pane opens at its top with the keyboard focus on its first control, so that Tab goes on from
    // there; on the selected tab when the pane has no control in sight at its top (its first lies below
    // the window's edge, or it has none).
    function enterPane() {
        const pane = paneLoader.item
        if (!pane)
            return
        if (!(pane.enter && pane.enter()))
            tabButtons.itemAt(currentIndex).forceActiveFocus(Qt.TabFocusReason)
    }

    objectName: "settingsContent"
    implicitWidth: 640
    implicitHeight: 600
    padding: 0
    palette.window: Theme.appCanvas
    palette.windowText: Theme.primary
    palette.text: Theme.primary
    palette.buttonText: Theme.primary
    palette.button: Theme.dark ? "#3a3a3c" : "#ffffff"
    palette.base: Theme.dark ? "#2c2c2e" : "#ffffff"
    palette.highlight: Theme.appDeepTeal
    palette.highlightedText: "white"
    background: Rectangle { color: Theme.appCanvas }

    Component { id: generalPane; GeneralPane { settings: content.settings } }
    Component { id: meetingsPane; MeetingsPane { settings: content.settings } }
    Component { id: transcriptsPane; TranscriptsPane { settings: content.settings } }
    Component { id: speakersPane; VoiceSettings { settings: content.settings } }
    Component { id: syncPane; SyncPane { settings: content.settings } }
    Component { id: storagePane; StoragePane { settings: content.settings } }
    Component { id: developerPane; DeveloperPane { developer: content.settings.developer } }
    Component { id: aboutPane; AboutPane { settings: content.settings } }
    readonly property var panes: ({
        general: generalPane, meetings: meetingsPane, transcripts: transcriptsPane, voices: speakersPane,
        icloud: syncPane, storage: storagePane, developer: developerPane, about: aboutPane
    })

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            id: tabRow
            objectName: "tabBar"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.bottomMargin: 6
            spacing: 2

            Repeater {
                id: tabButtons
                model: content.tabs

                PaneTab {
                    required property var modelData
                    required property int index

                    objectName: "tab-" + modelData.value
                    text: qsTr(modelData.title)
                    symbol: modelData.symbol
                    current: content.currentIndex === index
                    onClicked: content.settings.tab = modelData.value
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.withOpacity(Theme.primary, 0.1)
        }

        Loader {
            id: paneLoader
            objectName: "paneLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: content.panes[content.settings.tab] || generalPane
        }
    }

    // The tabs by keyboard, as in the desktop's own tabbed windows; Shift+Tab arrives as Backtab.
    Shortcut {
        sequences: ["Ctrl+Tab", "Ctrl+PgDown"]
        onActivated: content.stepTab(1)
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Tab", "Ctrl+PgUp"]
        onActivated: content.stepTab(-1)
    }
}
