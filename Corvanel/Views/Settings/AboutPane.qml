import QtQuick
import QtQuick.Controls
import Corvanel

// The About pane: the application's ring, name and version, what Corvanel does and does not do with the
// user's data, and the privacy policy and notices, each opened in a sheet.
SettingsForm {
    id: pane

    // The SettingsView.
    required property var settings
    readonly property var about: settings.about
    readonly property var updates: settings.updates
    readonly property bool offersChecks: updates !== null && updates !== undefined && updates.offersChecks
    readonly property var privacyRows: [
        {systemImage: "lock.shield", title: qsTr("Meetings stay on this computer"),
         detail: qsTr("Audio, transcripts, speaker labels, and playback are processed and stored locally. Nothing leaves this computer unless you turn on sync, which is end-to-end encrypted.")},
        {systemImage: "hand.raised", title: qsTr("No accounts, ads, or tracking"),
         detail: qsTr("Corvanel sends no analytics. Its speech models download once from Hugging Face, which sees only standard request details such as your IP address.")},
        {systemImage: "mic.badge.xmark", title: qsTr("Only what a meeting needs"),
         detail: about.sandboxed
                 ? qsTr("Corvanel notices which app is using the microphone, and asks your browser only for its meeting tab. It never sees your screen.")
                 : qsTr("Corvanel notices which app is using the microphone, asks your browser only for its meeting tab, and — if you allow it — reads names from the meeting window. It never sees your screen.")},
        {systemImage: "trash", title: qsTr("Deleting is deleting"),
         detail: qsTr("Removing a meeting deletes its transcript and recorded audio from this computer, and forgets any voice it taught. With sync on, it stays in Recently Deleted on all your devices for 30 days first.")}
    ]

    objectName: "pane"

    Column {
        objectName: "applicationBlock"
        width: parent ? parent.width : 0
        spacing: 4
        bottomPadding: 16 - pane.spacing

        CorvanelRing {
            objectName: "ring"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
            bars: "icon"
            light: "amber"
            thickness: 0.07
        }
        Item { width: 1; height: 4 }
        Label {
            objectName: "name"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Corvanel"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Label {
            objectName: "version"
            anchors.horizontalCenter: parent.horizontalCenter
            text: pane.about.versionText
            font.pixelSize: 12
            color: Theme.secondary
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: pane.offersChecks
            sourceComponent: CheckForUpdatesButton { updates: pane.updates }
        }
    }

    FormSection {
        objectName: "privacySection"
        header: qsTr("Privacy")

        Repeater {
            model: pane.privacyRows
            PrivacyRow {
                required property var modelData
                required property int index
                objectName: "privacyRow-" + index
                first: index === 0
                systemImage: modelData.systemImage
                title: modelData.title
                detail: modelData.detail
            }
        }
    }

    Item {
        width: parent ? parent.width : 0
        height: links.implicitHeight + 8

        Row {
            id: links
            objectName: "links"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            spacing: 16
            LinkButton {
                objectName: "privacyPolicyLink"
                text: qsTr("Privacy Policy")
                onClicked: pane.about.document = "privacy"
            }
            LinkButton {
                objectName: "noticesLink"
                text: qsTr("Third-Party Notices")
                onClicked: pane.about.document = "notices"
            }
        }
    }

    BundledDocumentSheet {
        about: pane.about
    }
}
