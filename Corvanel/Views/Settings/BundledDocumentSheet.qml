import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The sheet of one of the application's documents, 640 × 540, open while the About pane's object names a
// document: its title and Done (also Return, whatever is selected in the text) over the text, the privacy
// policy as Markdown blocks and the notices as one monospaced text. Closing it clears the document.
SettingsPopup {
    id: sheet

    // An AboutSettings.
    required property var about
    readonly property bool showsNotices: about.document === "notices"

    objectName: "documentSheet"
    width: 640
    height: 540
    padding: 0
    visible: about.document !== ""
    closePolicy: Popup.CloseOnEscape
    onClosed: about.document = ""

    // Return is the sheet's default action, whatever has the focus.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened
        onActivated: sheet.close()
    }

    contentItem: ColumnLayout {
        spacing: 0
        // A selectable text of the body takes Return first and, being read-only, passes it on to here.
        Keys.onReturnPressed: sheet.close()
        Keys.onEnterPressed: sheet.close()

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12

            Label {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                text: qsTr(sheet.about.documentTitle)
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.primary
                Accessible.role: Accessible.Heading
            }
            DefaultButton {
                objectName: "doneButton"
                text: qsTr("Done")
                onClicked: sheet.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.withOpacity(Theme.primary, 0.1)
        }

        ScrollView {
            id: scroller
            objectName: "documentScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            Column {
                x: 24
                y: 24
                width: scroller.availableWidth - 48
                bottomPadding: 48
                spacing: 14

                TextEdit {
                    objectName: "noticesText"
                    visible: sheet.showsNotices
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: sheet.showsNotices ? sheet.about.noticesText : ""
                    font.family: "monospace"
                    font.pixelSize: Theme.captionSize
                    color: Theme.primary
                    selectionColor: Theme.withOpacity(Theme.appDeepTeal, 0.35)
                    selectedTextColor: Theme.primary
                }

                Repeater {
                    objectName: "blocks"
                    model: sheet.showsNotices ? null : sheet.about.blocks

                    TextEdit {
                        required property var model
                        required property int index
                        readonly property string kind: model.kind
                        objectName: "block-" + index
                        text: model.text
                        width: parent.width
                        topPadding: kind === "heading" ? 4 : 0
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.MarkdownText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: kind === "title" ? 15 : Theme.bodySize
                        font.weight: kind === "paragraph" ? Font.Normal : Font.DemiBold
                        color: Theme.primary
                        selectionColor: Theme.withOpacity(Theme.appDeepTeal, 0.35)
                        selectedTextColor: Theme.primary
                        Accessible.role: kind === "paragraph" ? Accessible.StaticText : Accessible.Heading
                        onLinkActivated: (link) => Qt.openUrlExternally(link)
                    }
                }
            }
        }
    }
}
