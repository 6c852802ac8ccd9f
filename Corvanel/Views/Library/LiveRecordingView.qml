import QtQuick
import Corvanel

// The page of the running recording, until its own page with the live transcript exists: a heading and
// one line in the transcript's text size.
Column {
    id: root

    // The column's controller: `transcriptTextSize()`.
    required property var session
    // Read once as the page is made.
    readonly property real textSize: session.transcriptTextSize()

    spacing: 8
    padding: 48

    Text {
        objectName: "heading"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Recording")
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: Theme.primary
    }
    Text {
        objectName: "captions"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Corvanel is recording this meeting.")
        font.pixelSize: root.textSize
        color: Theme.secondary
    }
}
