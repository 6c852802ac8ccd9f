import QtQuick
import QtQuick.Controls
import Corvanel

// The General pane: the appearance and the interface's language, opening at login, the transcript notice, the meeting applications'
// icons, updates, and a fixed list of the main keyboard shortcuts, as the menus give them.
SettingsForm {
    id: pane

    // The SettingsView.
    required property var settings
    readonly property var general: settings.general
    readonly property var language: settings.language
    property bool reduceMotion: Motion.reduced
    readonly property var shortcuts: [
        {title: qsTr("Start or stop recording"), keys: "Ctrl+R"},
        {title: qsTr("Pause or resume recording"), keys: "Ctrl+Alt+R"},
        {title: qsTr("Find in transcript"), keys: "Ctrl+F"},
        {title: qsTr("Play or pause"), keys: qsTr("Space")},
        {title: qsTr("Skip 5 seconds"), keys: "← →"},
        {title: qsTr("Show Library"), keys: "Ctrl+Shift+L"}
    ]

    objectName: "pane"
    Component.onCompleted: language.appear()

    FormSection {
        objectName: "appearanceSection"

        FormRow {
            first: true
            label: qsTr("Appearance")
            AppearancePicker {
                appearance: pane.settings.appearance
            }
        }
        FormRow {
            objectName: "languageRow"
            label: qsTr("Language")
            LanguagePicker {
                language: pane.language
            }
        }
        NoteRow {
            objectName: "languageNote"
            visible: pane.language.relaunchNeeded
            text: qsTr("Corvanel switches to %1 when it relaunches.").arg(pane.language.nextLanguageName)
            buttonTitle: qsTr("Relaunch Now")
            buttonEnabled: pane.language.canRelaunch
            buttonHelp: pane.language.relaunchHelp
            onButtonClicked: pane.language.relaunch()
        }
    }

    FormSection {
        objectName: "behaviourSection"

        FormRow {
            objectName: "loginRow"
            first: true
            label: qsTr("Open Corvanel at login")
            note: pane.general.launchError
            noteColor: Theme.appAmber
            ToggleSwitch {
                objectName: "loginToggle"
                text: qsTr("Open Corvanel at login")
                width: 40
                height: 24
                checked: pane.general.opensAtLogin
                reduceMotion: pane.reduceMotion
                onToggled: pane.general.setOpensAtLogin(!checked)
            }
        }
        NotificationRows {
            notifications: pane.general.notifications
            reduceMotion: pane.reduceMotion
        }
        FormRow {
            objectName: "appIconsRow"
            label: qsTr("Show app icons beside meetings")
            ToggleSwitch {
                objectName: "appIconsToggle"
                text: qsTr("Show app icons beside meetings")
                width: 40
                height: 24
                checked: pane.general.showsMeetingAppIcons
                reduceMotion: pane.reduceMotion
                onToggled: pane.general.showsMeetingAppIcons = !checked
            }
        }
    }

    UpdatesSection {
        updates: pane.settings.updates
        versionText: pane.settings.about.versionText
        reduceMotion: pane.reduceMotion
    }

    FormSection {
        objectName: "shortcutsSection"
        header: qsTr("Keyboard Shortcuts")

        Repeater {
            model: pane.shortcuts

            FormRow {
                required property var modelData
                required property int index
                objectName: "shortcut-" + index
                first: index === 0
                label: modelData.title
                Label {
                    objectName: "keys"
                    text: modelData.keys
                    font.pixelSize: Theme.bodySize
                    color: Theme.secondary
                }
            }
        }
    }
}
