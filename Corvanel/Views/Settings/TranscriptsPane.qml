import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The Transcripts pane: the size transcripts are read in, with a sample at that size, and the user's
// vocabulary. The list only shows what the library holds: adding or removing a word goes through the
// session controller, and the word appears or goes once the list is read again after the change.
SettingsForm {
    id: pane

    // The SettingsView.
    required property var settings
    readonly property var transcripts: settings.transcripts

    // Adds the draft's words and empties the field; a draft without a word stays as typed.
    function add() {
        if (pane.transcripts.add(draftField.text))
            draftField.clear()
    }

    objectName: "pane"
    Component.onCompleted: transcripts.appear()
    Component.onDestruction: transcripts.disappear()

    FormSection {
        objectName: "textSizeSection"
        header: qsTr("Text Size")
        footerLines: [qsTr("Also available with Ctrl++ and Ctrl+− while reading a transcript.")]

        Item {
            width: parent ? parent.width : 0
            implicitHeight: sizeColumn.implicitHeight + 20

            Column {
                id: sizeColumn
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 6

                RowLayout {
                    width: parent.width
                    spacing: 8

                    Symbol {
                        name: "textformat.size.smaller"
                        pointSize: 14
                        color: Theme.secondary
                    }
                    Slider {
                        objectName: "textSizeSlider"
                        Layout.fillWidth: true
                        from: pane.transcripts.smallestTextSize
                        to: pane.transcripts.largestTextSize
                        value: pane.transcripts.textSize
                        Accessible.name: qsTr("Text Size")
                        // The stored size is the nearest half point; the handle settles on it.
                        onMoved: pane.transcripts.textSize = value
                    }
                    Symbol {
                        name: "textformat.size.larger"
                        pointSize: 18
                        color: Theme.secondary
                    }
                }
                Label {
                    objectName: "sample"
                    width: parent.width
                    topPadding: 4
                    bottomPadding: 4
                    text: qsTr("Let’s keep the first step focused and easy to understand.")
                    wrapMode: Text.WordWrap
                    font.pixelSize: pane.transcripts.textSize
                    lineHeightMode: Text.FixedHeight
                    lineHeight: sampleMetrics.height + 0.4 * pane.transcripts.textSize
                    color: Theme.secondary

                    FontMetrics {
                        id: sampleMetrics
                        font.pixelSize: pane.transcripts.textSize
                    }
                }
            }
        }
    }

    FormSection {
        objectName: "vocabularySection"
        header: qsTr("Vocabulary")
        footerLines: [qsTr("Names, products, and terms Corvanel should spell your way. Each meeting’s title and the names of the people in it are added on their own.")]

        Item {
            objectName: "entryRow"
            width: parent ? parent.width : 0
            implicitHeight: entry.implicitHeight + 16

            RowLayout {
                id: entry
                x: 12
                width: parent.width - 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                TextField {
                    id: draftField
                    objectName: "draftField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Add a name or term")
                    Accessible.name: qsTr("Add a name or term")
                    font.pixelSize: Theme.bodySize
                    onAccepted: pane.add()
                }
                Button {
                    objectName: "addButton"
                    text: qsTr("Add")
                    enabled: pane.transcripts.canAdd(draftField.text)
                    onClicked: pane.add()
                }
            }
        }

        Repeater {
            objectName: "words"
            model: pane.transcripts.vocabulary

            Item {
                id: wordRow
                required property string text
                required property int index
                objectName: "word-" + index
                width: parent ? parent.width : 0
                implicitHeight: Math.max(36, wordLine.implicitHeight + 12)

                Rectangle {
                    x: 12
                    width: wordRow.width - 24
                    height: 1
                    color: Theme.withOpacity(Theme.primary, 0.08)
                }
                RowLayout {
                    id: wordLine
                    x: 12
                    width: wordRow.width - 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12

                    Label {
                        objectName: "wordText"
                        Layout.fillWidth: true
                        text: wordRow.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.bodySize
                        color: Theme.primary
                    }
                    Button {
                        objectName: "removeButton"
                        text: qsTr("Remove")
                        Accessible.name: qsTr("Remove") + " " + wordRow.text
                        onClicked: pane.transcripts.remove(wordRow.text)
                    }
                }
            }
        }
    }
}
