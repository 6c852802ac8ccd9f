import QtQuick
import QtQuick.Controls
import Corvanel

// The bar of find within a transcript: the field, the count of matches with the selected one, the steps to
// the previous and the next match, and Done. It edits the reader's find only through its operations.
Rectangle {
    id: root

    // The reader's find (a TranscriptFindModel).
    property var find: null
    readonly property bool hasQuery: find !== null && find.query !== ""
    readonly property bool hasMatches: find !== null && find.count > 0
    readonly property int focusRequest: find ? find.focusRequest : 0

    function focusOnRequest() {
        if (focusRequest > 0)
            field.forceActiveFocus()
    }

    implicitWidth: Math.min(560, row.implicitWidth + 12 + 8)
    implicitHeight: 38
    radius: height / 2
    color: Theme.withOpacity(Theme.appCanvas, 0.92)
    border.width: 0.5
    border.color: Theme.withOpacity(Theme.primary, 0.12)

    onFocusRequestChanged: focusOnRequest()
    Component.onCompleted: focusOnRequest()

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: root.visible && root.find !== null
        onActivated: root.find.reset()
    }

    Row {
        id: row
        x: 12
        width: root.width - 12 - 8
        height: parent.height
        spacing: 6

        Symbol {
            objectName: "searchSymbol"
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            pointSize: 13
            color: Theme.secondary
        }
        TextField {
            id: field
            objectName: "field"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(160, row.width - x - trailing.implicitWidth - row.spacing)
            placeholderText: qsTr("Find in transcript")
            placeholderTextColor: Theme.tertiary
            color: Theme.primary
            font.pixelSize: Theme.bodySize
            padding: 0
            background: null
            selectByMouse: true
            text: root.find ? root.find.query : ""
            onTextEdited: if (root.find) root.find.query = text
            Keys.onPressed: function(event) {
                if (!root.find)
                    return
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    root.find.step(event.modifiers & Qt.ShiftModifier ? -1 : 1)
                    event.accepted = true
                } else if (event.key === Qt.Key_Escape) {
                    root.find.reset()
                    event.accepted = true
                }
            }
        }
        Row {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Text {
                id: count
                objectName: "count"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.hasQuery && root.find.foundQuery !== ""
                text: root.find ? root.find.countText : ""
                font.pixelSize: Theme.calloutSize
                color: root.hasMatches ? Theme.secondary : Theme.appAmber
                Accessible.role: Accessible.StaticText
                Accessible.name: root.find ? root.find.countAccessibleText : ""
            }
            Row {
                objectName: "steps"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.hasQuery
                spacing: 0
                FindBarStep {
                    objectName: "previous"
                    text: qsTr("Previous Match")
                    tip: qsTr("Previous match (Shift+Enter)")
                    symbol: "chevron.up"
                    enabled: root.hasMatches
                    onClicked: root.find.step(-1)
                }
                FindBarStep {
                    objectName: "next"
                    text: qsTr("Next Match")
                    tip: qsTr("Next match (Enter)")
                    symbol: "chevron.down"
                    enabled: root.hasMatches
                    onClicked: root.find.step(1)
                }
            }
            Pressable {
                id: done
                objectName: "done"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Done")
                implicitWidth: doneLabel.implicitWidth + 8
                implicitHeight: 24
                onClicked: if (root.find) root.find.reset()
                Text {
                    id: doneLabel
                    anchors.centerIn: parent
                    text: done.text
                    font.pixelSize: Theme.bodySize
                    color: done.pressed ? Theme.secondary : Theme.primary
                }
            }
        }
    }
}
