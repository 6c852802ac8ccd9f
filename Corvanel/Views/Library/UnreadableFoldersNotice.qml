import QtQuick
import Corvanel

// Told in place of an empty library when meeting folders could not be read: nothing was touched, and
// the folders can be shown in the file manager.
Column {
    id: root

    // The column's controller: `showIssueFolders()`.
    required property var session

    spacing: 10
    padding: 24
    width: Math.min(implicitWidth, 520)

    Symbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "exclamationmark.triangle"
        color: Theme.secondary
        pointSize: 44
    }
    Text {
        objectName: "title"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Some meetings can’t be opened")
        font.pixelSize: 20
        font.weight: Font.Bold
        color: Theme.primary
    }
    Text {
        objectName: "description"
        width: Math.min(implicitWidth, 420)
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Corvanel found meeting folders it could not read safely and left every file untouched.")
        font.pixelSize: Theme.bodySize
        color: Theme.secondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    Item { width: 1; height: 4 }
    DetailButton {
        objectName: "showInFiles"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Show in Files")
        prominent: true
        tint: Theme.appDeepTeal
        onClicked: root.session.showIssueFolders()
    }
}
