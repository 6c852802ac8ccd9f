import QtQuick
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

        Item {
            id: label
            width: parent.width
            implicitHeight: Math.max(ring.height, lines.implicitHeight)
            CorvanelRing {
                id: ring
                objectName: "ring"
                width: 26
                height: 26
                anchors.verticalCenter: parent.verticalCenter
                progress: root.hasFraction ? root.row.fraction : undefined
                spins: !root.hasFraction
                bars: "hidden"
                light: "amber"
                thickness: 0.13
            }
            Column {
                id: lines
                x: ring.width + 10
                width: label.width - x
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Item {
                    width: lines.width
                    height: Math.max(title.implicitHeight, percent.visible ? percent.implicitHeight : 0)
                    Text {
                        id: title
                        objectName: "title"
                        width: parent.width - (percent.visible ? percent.implicitWidth + 5 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.row.title || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.primary
                    }
                    Text {
                        id: percent
                        objectName: "percent"
                        // On whole pixels, so the text is drawn as sharp as at the leading edge.
                        x: parent.width - Math.ceil(width)
                        anchors.verticalCenter: parent.verticalCenter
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
