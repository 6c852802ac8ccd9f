import QtQuick
import QtQuick.Controls
import Corvanel

// One row of the rename form's choices: its title at the leading edge and, for a suggestion, the kind's
// caption at the trailing edge, on a faint rounded fill while the pointer is over it and a stronger one
// while it is pressed. The whole row takes clicks and hover.
AbstractButton {
    id: row

    // "Sounds like", or empty for a row without a caption.
    property string caption: ""

    hoverEnabled: true
    leftPadding: 6
    rightPadding: 6
    topPadding: 4
    bottomPadding: 4
    implicitHeight: Math.max(title.implicitHeight, note.implicitHeight) + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: caption
    Accessible.onPressAction: clicked()

    background: Rectangle {
        objectName: "rowFill"
        radius: 6
        color: Theme.withOpacity(Theme.primary, row.pressed ? 0.12 : row.hovered ? 0.07 : 0)
    }

    contentItem: Item {
        implicitHeight: Math.max(title.implicitHeight, note.implicitHeight)
        Text {
            id: title
            objectName: "rowTitle"
            anchors.left: parent.left
            anchors.right: note.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            // A suggested name is shown as it is, never looked up as a text of the application.
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.bodySize
            color: Theme.primary
        }
        Text {
            id: note
            objectName: "rowCaption"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.caption !== ""
            width: visible ? implicitWidth : 0
            text: row.caption
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
        }
    }
}
