import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The sheet that asks for the recovery key on a computer whose sync waits for the library key, 480 points
// wide. Unlock waits until the text can be a key (`sync.isRecoveryKey`); a key that doesn't open the
// meetings leaves the text for correcting under a note that stays until the sheet closes. Opens as soon
// as it is made; Cancel and Escape close it, and so does a key that unlocks.
Popup {
    id: sheet

    // What unlocks: `isRecoveryKey(text)`, `enterRecoveryKey(text)`, which answers with
    // `recoveryKeyEntered(unlocked)`.
    required property var sync
    property bool failed: false
    property bool isChecking: false
    readonly property bool canUnlock: sync.isRecoveryKey(field.text) && !isChecking

    function unlock() {
        if (!canUnlock)
            return
        isChecking = true
        sync.enterRecoveryKey(field.text)
    }

    objectName: "recoveryKeyEntrySheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    padding: 24
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: open()
    onOpened: field.forceActiveFocus()

    Connections {
        target: sheet.sync
        function onRecoveryKeyEntered(unlocked) {
            // An answer for an attempt of an earlier showing finds nothing checking here.
            if (!sheet.isChecking)
                return
            sheet.isChecking = false
            if (unlocked)
                sheet.close()
            else
                sheet.failed = true
        }
    }

    background: Rectangle {
        color: Theme.appCanvas
        radius: 10
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.12)
    }

    // A popup sits on the window's overlay, outside the settings content and its colours: its controls
    // take them from here.
    contentItem: Pane {
        padding: 0
        background: null
        palette.window: Theme.appCanvas
        palette.windowText: Theme.primary
        palette.text: Theme.primary
        palette.buttonText: Theme.primary
        palette.button: Theme.dark ? "#3a3a3c" : "#ffffff"
        palette.base: Theme.dark ? "#2c2c2e" : "#ffffff"
        palette.highlight: Theme.appDeepTeal
        palette.highlightedText: "white"

        ColumnLayout {
            width: parent.width
            spacing: 16

            Row {
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "key"
                    pointSize: 18
                    color: Theme.primary
                }
                Label {
                    objectName: "sheetTitle"
                    text: qsTr("Enter Your Recovery Key")
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    Accessible.role: Accessible.Heading
                }
            }
            Label {
                objectName: "explanation"
                Layout.fillWidth: true
                text: qsTr("It was shown on the computer where you first turned on sync: eight groups of four letters and numbers.")
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.bodySize
                color: Theme.secondary
            }
            TextField {
                id: field
                objectName: "keyField"
                Layout.fillWidth: true
                placeholderText: "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
                font.family: "monospace"
                font.pixelSize: Theme.bodySize
                Accessible.name: qsTr("Recovery key")
                onAccepted: sheet.unlock()
            }
            Label {
                objectName: "failedText"
                Layout.fillWidth: true
                visible: sheet.failed
                text: qsTr("That isn’t the recovery key for these meetings.")
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                color: Theme.appAmber
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "cancelButton"
                    text: qsTr("Cancel")
                    onClicked: sheet.close()
                    Accessible.onPressAction: if (enabled) clicked()
                }
                DefaultButton {
                    id: unlockButton
                    objectName: "unlockButton"
                    text: qsTr("Unlock")
                    enabled: sheet.canUnlock
                    onClicked: sheet.unlock()
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }
        }
    }

    // Return unlocks from anywhere in the sheet; the field's own Return does the same.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && !field.activeFocus
        onActivated: sheet.unlock()
    }
}
