import QtQuick
import QtQuick.Controls
import Corvanel

// The General pane's updates: the version, and where the application checks for new versions itself the
// switch of automatic checks and a check on demand. A copy updated by the package manager says so
// instead.
FormSection {
    id: section

    // An Updates; none in a test's window.
    required property var updates
    required property string versionText
    property bool reduceMotion: Motion.reduced
    readonly property bool offersChecks: updates !== null && updates !== undefined && updates.offersChecks

    objectName: "updatesSection"
    header: qsTr("Updates")
    footerLines: offersChecks
                 ? (updates.checksAutomatically ? [qsTr("Corvanel looks once a day and installs a new version the next time it quits.")] : [])
                 : (updates ? [updates.settingsNote] : [])

    FormRow {
        objectName: "automaticRow"
        visible: section.offersChecks
        first: true
        label: qsTr("Check for updates automatically")
        ToggleSwitch {
            objectName: "automaticToggle"
            text: qsTr("Check for updates automatically")
            width: 40
            height: 24
            checked: section.offersChecks && section.updates.checksAutomatically
            reduceMotion: section.reduceMotion
            onToggled: section.updates.checksAutomatically = !checked
        }
    }
    FormRow {
        objectName: "versionRow"
        first: !section.offersChecks
        label: section.versionText
        Loader {
            active: section.offersChecks
            sourceComponent: CheckForUpdatesButton { updates: section.updates }
        }
    }
}
