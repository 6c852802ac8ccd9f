import QtQuick
import Corvanel

// The recording's page in the library window while a recording runs: its header (state, time, Pause and
// Stop, the title, the meter and its notes), a rule, and the live transcript that follows the end.
Item {
    id: root

    // The detail column's controller: `transcriptTextSize()`, `makeLiveTranscript(page)`, and the
    // header's `liveHeader`.
    required property var session
    // Read once as the page is made.
    readonly property real textSize: session.transcriptTextSize()
    // The page's own transcript of the recording, gone with the page.
    readonly property var transcript: session.makeLiveTranscript(root)
    readonly property bool isCompact: width < 620
    readonly property alias transcriptView: transcriptView

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Recording")

    // Its own side paddings, at most 848 points wide and centred; it tells the controller while the page
    // can be seen.
    LiveHeader {
        id: header
        objectName: "header"
        width: parent.width
        session: root.session
    }

    Rectangle {
        id: rule
        objectName: "rule"
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.primarySoft
    }

    LiveTranscript {
        id: transcriptView
        objectName: "liveTranscript"
        anchors.top: rule.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        transcript: root.transcript
        textSize: root.textSize
        isCompact: root.isCompact
    }
}
