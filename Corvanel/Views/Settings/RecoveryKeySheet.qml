import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The sheet that shows a new recovery key once, 500 points wide: the key to read, copy or save as a text
// file, and Done once the user says the key is somewhere safe. Until then neither Done nor Escape closes
// it. Opens as soon as it is made; closing it in any way it allows is `done`.
Popup {
    id: sheet

    // What the key comes from: `recoveryKey` (its text), `copyRecoveryKey()`, `saveRecoveryKey()` and
    // `keyFileError`, the reason the last save failed.
    required property var keys
    property bool hasSaved: false
    property bool copied: false
    signal done()

    objectName: "recoveryKeySheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 500
    padding: 24
    modal: true
    focus: true
    closePolicy: hasSaved ? Popup.CloseOnEscape : Popup.NoAutoClose
    Component.onCompleted: open()
    onClosed: done()

    background: Rectangle {
        color: Theme.appCanvas
        radius: 10
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.12)
    }

    // Another key in place of the one shown is a new showing: nothing said of the last one holds for it.
    Connections {
        target: sheet.keys
        function onRecoveryKeyChanged() {
            sheet.hasSaved = false
            sheet.copied = false
        }
    }

    DefaultButtonKeys {
        active: sheet.opened
        defaultButton: doneButton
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
                    name: "key.fill"
                    pointSize: 18
                    color: Theme.primary
                }
                Label {
                    objectName: "sheetTitle"
                    text: qsTr("Save Your Recovery Key")
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    Accessible.role: Accessible.Heading
                }
            }
            Label {
                objectName: "explanation"
                Layout.fillWidth: true
                text: qsTr("Your meetings are locked with a key that only your computers hold. On another computer, this recovery key opens your meetings on your sync server. Neither Corvanel nor your sync server can recover it for you.")
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.bodySize
                color: Theme.secondary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: keyText.implicitHeight + 24
                radius: 10
                color: Theme.withOpacity(Theme.quaternaryFill, 0.5)
                // Read out one character at a time.
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("Recovery key")
                Accessible.description: sheet.keys.recoveryKey.split("").join(" ")

                TextEdit {
                    id: keyText
                    objectName: "keyText"
                    anchors.centerIn: parent
                    width: parent.width
                    horizontalAlignment: TextEdit.AlignHCenter
                    text: sheet.keys.recoveryKey
                    readOnly: true
                    selectByMouse: true
                    font.family: "monospace"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: Theme.primary
                    selectionColor: Theme.appDeepTeal
                    selectedTextColor: "white"
                    Accessible.ignored: true
                }
            }
            ColumnLayout {
                spacing: 6
                Row {
                    spacing: 8
                    Button {
                        id: copyButton
                        objectName: "copyButton"
                        text: sheet.copied ? qsTr("Copied") : qsTr("Copy")
                        leftPadding: 10
                        rightPadding: 12
                        onClicked: {
                            sheet.keys.copyRecoveryKey()
                            sheet.copied = true
                        }
                        Accessible.onPressAction: if (enabled) clicked()
                        contentItem: Row {
                            spacing: 6
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "doc.on.doc"
                                pointSize: 13
                                color: copyButton.palette.buttonText
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: copyButton.text
                                color: copyButton.palette.buttonText
                            }
                        }
                    }
                    Button {
                        id: saveButton
                        objectName: "saveButton"
                        text: qsTr("Save as Text File…")
                        leftPadding: 10
                        rightPadding: 12
                        onClicked: sheet.keys.saveRecoveryKey()
                        Accessible.onPressAction: if (enabled) clicked()
                        contentItem: Row {
                            spacing: 6
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "square.and.arrow.down"
                                pointSize: 13
                                color: saveButton.palette.buttonText
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: saveButton.text
                                color: saveButton.palette.buttonText
                            }
                        }
                    }
                }
                // A save that failed says so, so that "I saved…" is not ticked over a file that isn't there.
                Label {
                    objectName: "saveError"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: sheet.keys.keyFileError
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.calloutSize
                    color: Theme.appAmber
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
            CheckBox {
                objectName: "savedCheck"
                text: qsTr("I saved my recovery key somewhere safe")
                checked: sheet.hasSaved
                onToggled: sheet.hasSaved = checked
                // toggle() alone would tick the box without telling the sheet, leaving Done disabled.
                Accessible.onToggleAction: sheet.hasSaved = !sheet.hasSaved
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                DefaultButton {
                    id: doneButton
                    objectName: "doneButton"
                    text: qsTr("Done")
                    enabled: sheet.hasSaved
                    onClicked: sheet.close()
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }
        }
    }
}
