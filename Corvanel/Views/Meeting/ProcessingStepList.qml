import QtQuick
import QtQuick.Controls
import Corvanel

// The steps of a meeting's pass, top to bottom: a check for each step done, a spinner for the current one
// and a faint ring for each step that waits, joined by short connectors. Screen readers read it as one
// item, the titles in order.
Column {
    id: root

    // A ProcessingStepList model (step, title, stepState, isLast).
    property var model: null

    spacing: 0
    Accessible.role: Accessible.List
    Accessible.name: {
        var titles = []
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.itemAt(i)
            if (row)
                titles.push(row.title)
        }
        return titles.join(", ")
    }

    Repeater {
        id: rows
        model: root.model

        Row {
            id: row
            required property string step
            required property string title
            required property string stepState
            required property bool isLast

            objectName: "step_" + step
            width: root.width
            spacing: 12
            Accessible.ignored: true

            Column {
                spacing: 0
                Item {
                    width: 20
                    height: 20

                    Rectangle {
                        objectName: "doneMarker"
                        visible: row.stepState === "done"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        radius: 9
                        color: Theme.appTeal
                        Symbol {
                            anchors.centerIn: parent
                            name: "checkmark"
                            pointSize: 9
                            color: Theme.appCanvas
                        }
                    }
                    BusyIndicator {
                        objectName: "currentMarker"
                        visible: row.stepState === "current"
                        running: visible
                        anchors.fill: parent
                    }
                    Rectangle {
                        objectName: "waitingMarker"
                        visible: row.stepState === "waiting"
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        radius: 8
                        color: "transparent"
                        border.width: 1.5
                        border.color: Theme.primarySoft
                    }
                }
                Item {
                    objectName: "connector"
                    visible: !row.isLast
                    width: 20
                    height: 14 + 6
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 3
                        width: 2
                        height: 14
                        radius: 1
                        color: row.stepState === "done" ? Theme.withOpacity(Theme.appTeal, 0.55) : Theme.primarySoft
                    }
                }
            }

            Text {
                objectName: "title"
                topPadding: 1
                text: row.title
                font.pixelSize: Theme.calloutSize
                font.weight: row.stepState === "current" ? Font.DemiBold : Font.Normal
                color: row.stepState === "waiting" ? Theme.tertiary : Theme.primary
            }
        }
    }
}
