import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The Sync pane: the switch with the line that says what sync is doing, what the user can do when sync
// waits on them (room on the server, the recovery key), what syncs and how it is kept private, and the
// server this computer syncs with. Its SyncSettings holds the rules; the pane keeps only whether the
// recovery-key entry sheet is up, and shows the recovery-key sheet while a new key waits to be seen.
SettingsForm {
    id: pane

    // The SettingsView.
    required property var settings
    readonly property var sync: settings.sync
    property bool enteringRecoveryKey: false
    property bool reduceMotion: Motion.reduced

    objectName: "pane"

    FormSection {
        objectName: "syncSection"
        footerLines: pane.sync.isAvailable ? [] : [qsTr("Sync isn’t available until your sync server is set up below.")]

        Item {
            objectName: "switchRow"
            width: parent ? parent.width : 0
            implicitHeight: switchLine.implicitHeight + 16

            RowLayout {
                id: switchLine
                x: 12
                width: parent.width - 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "switchTitle"
                        text: qsTr("Sync with your server")
                        font.pixelSize: Theme.bodySize
                        color: Theme.primary
                    }
                    Label {
                        objectName: "statusLine"
                        width: parent.width
                        text: qsTr(pane.sync.statusLine)
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondary
                    }
                }
                ToggleSwitch {
                    id: syncToggle
                    objectName: "syncToggle"
                    text: qsTr("Sync with your server")
                    width: 40
                    height: 24
                    checked: pane.sync.switchOn
                    enabled: pane.sync.switchEnabled
                    reduceMotion: pane.reduceMotion
                    onToggled: pane.sync.setSyncOn(!checked)
                }
            }
        }

        Item {
            objectName: "errorRow"
            visible: pane.sync.lastError !== ""
            width: parent ? parent.width : 0
            height: visible ? errorText.implicitHeight + 12 : 0
            Label {
                id: errorText
                objectName: "errorText"
                x: 12
                y: 2
                width: parent.width - 24
                text: pane.sync.lastError
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                color: Theme.appAmber
            }
        }

        // What sync meets that the user should know of, each in a line of its own while it holds.
        Repeater {
            model: pane.sync.problems
            delegate: Item {
                objectName: "problemRow"
                required property string modelData
                width: parent ? parent.width : 0
                height: problemText.implicitHeight + 12
                Label {
                    id: problemText
                    objectName: "problemText"
                    x: 12
                    y: 2
                    width: parent.width - 24
                    text: parent.modelData
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.calloutSize
                    color: Theme.appAmber
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Item {
            objectName: "actionRow"
            visible: pane.sync.actions !== ""
            width: parent ? parent.width : 0
            height: visible ? actionLine.implicitHeight + 14 : 0
            Row {
                id: actionLine
                x: 12
                y: 4
                spacing: 8
                Button {
                    objectName: "tryAgainButton"
                    visible: pane.sync.actions === "storage"
                    text: qsTr("Try Again")
                    onClicked: pane.sync.retryStorage()
                    Accessible.onPressAction: if (enabled) clicked()
                }
                Button {
                    objectName: "enterRecoveryKeyButton"
                    visible: pane.sync.actions === "recoveryKey"
                    text: qsTr("Enter Recovery Key…")
                    onClicked: pane.enteringRecoveryKey = true
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }
        }
    }

    FormSection {
        objectName: "whatSyncsSection"
        header: qsTr("What syncs")
        PrivacyRow {
            first: true
            systemImage: "text.quote"
            title: qsTr("Transcripts, titles, and names")
            detail: qsTr("On every computer that syncs with your sync server.")
        }
        PrivacyRow {
            systemImage: "waveform"
            title: qsTr("Recordings")
            detail: qsTr("Uploaded from the computer that recorded them, and downloaded only when a meeting is opened. About 110 MB an hour of meetings counts toward your sync server’s storage.")
        }
        PrivacyRow {
            systemImage: "person.wave.2"
            title: qsTr("Remembered voices")
            detail: qsTr("So your other devices recognize the people you named, and you.")
        }
    }

    FormSection {
        objectName: "privacySection"
        header: qsTr("Privacy")
        PrivacyRow {
            first: true
            systemImage: "lock.shield"
            title: qsTr("End-to-end encrypted")
            detail: qsTr("Meetings are encrypted on this computer with a key only your devices hold. Neither your sync server nor Corvanel can read them.")
        }
        PrivacyRow {
            systemImage: "key"
            title: qsTr("Your recovery key")
            detail: qsTr("Shown once when you turn sync on. It opens your meetings on your other computers. Keep it safe: no one can recover it for you.")
        }
        PrivacyRow {
            systemImage: "trash"
            title: qsTr("Deleting reaches every device")
            detail: qsTr("A deleted meeting stays in Recently Deleted on all your devices for 30 days, then is removed from them and from your sync server.")
        }
    }

    SyncServerSection {
        server: pane.sync.server
    }

    // The switch's row is the pane's first: at the top, its title and status line show whole.
    function backToSwitch() {
        if (syncToggle.enabled)
            syncToggle.forceActiveFocus(Qt.TabFocusReason)
        pane.contentItem.contentY = 0
    }

    // Each sheet is made anew for each showing, so that its own state starts over.
    Loader {
        objectName: "recoveryKeySheetLoader"
        active: pane.sync.recoveryKey !== ""
        // The sheet came from turning sync on: once it closes, the keyboard goes back to the switch, with
        // the status line beside it in sight, rather than to whichever field had it last. Only once it
        // showed: the loader starts out active, and turns inactive as the pane is made.
        property bool showed: false
        onLoaded: showed = true
        onActiveChanged: {
            if (!active && showed) {
                showed = false
                Qt.callLater(pane.backToSwitch)
            }
        }
        sourceComponent: RecoveryKeySheet {
            keys: pane.sync
            onDone: pane.sync.recoveryKeyDone()
        }
    }
    Loader {
        objectName: "recoveryKeyEntrySheetLoader"
        active: pane.enteringRecoveryKey
        sourceComponent: RecoveryKeyEntrySheet {
            sync: pane.sync
            onClosed: pane.enteringRecoveryKey = false
        }
    }
}
