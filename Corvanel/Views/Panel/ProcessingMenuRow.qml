import QtQuick
import QtQuick.Layouts
import Corvanel

// A meeting being finished or transcribed: a progress ring (spinning while the progress is unknown), its
// title with the percentage, and the current stage.
Item {
    id: root

    // {id, title, hasStatus, fraction, percentText, stageTitle}
    property var row: ({})
    property bool showsFocusRing: false
    signal activated(string meetingID)

    readonly property bool hasFraction: typeof row.fraction === "number"

    width: parent ? parent.width : 330
    implicitHeight: button.implicitHeight

    MenuRowButtonStyle {
        id: button
        objectName: "button"
        x: 6
        width: root.width - 12
        showsFocusRing: root.showsFocusRing
        Accessible.name: root.row.title || ""
        Accessible.description: [root.row.stageTitle || "", root.row.percentText || ""].filter(function(t) { return t !== "" }).join(", ")
        onClicked: root.activated(root.row.id)

        contentItem: RowLayout {
            spacing: 10
            CorvanelRing {
                objectName: "ring"
                Layout.preferredWidth: 26
                Layout.preferredHeight: 26
                progress: root.hasFraction ? root.row.fraction : undefined
                spins: !root.hasFraction
                bars: "hidden"
                light: "amber"
                thickness: 0.13
            }
            ColumnLayout {
                spacing: 5
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        objectName: "title"
                        Layout.fillWidth: true
                        text: root.row.title || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.primary
                    }
                    Text {
                        objectName: "percent"
                        visible: root.hasFraction
                        text: root.row.percentText || ""
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondary
                    }
                }
                Text {
                    objectName: "stage"
                    visible: root.row.hasStatus === true
                    text: root.row.stageTitle || ""
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondary
                }
            }
        }
    }
}
