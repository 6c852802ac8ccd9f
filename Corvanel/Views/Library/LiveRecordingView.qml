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
    // The floating captions controller: its `isWanted` and `toggleWanted(place)`; none hides the switch.
    property var floating: null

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
    Row {
        objectName: "floatingCaptions"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.floating !== null
        spacing: 8
        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "pip"; pointSize: 12; color: Theme.secondary }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Floating Captions")
            font.pixelSize: Theme.calloutSize
            color: Theme.secondary
        }
        ToggleSwitch {
            id: floatingSwitch
            objectName: "floatingSwitch"
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 28
            checked: root.floating ? root.floating.isWanted : false
            Accessible.name: qsTr("Floating Captions")
            Accessible.description: Qt.platform.pluginName.startsWith("wayland")
                ? qsTr("Live captions show in a small card you can move anywhere, with Stop at hand. Your desktop decides whether it stays above your other windows.")
                : qsTr("Live captions float above your other windows in a small card you can move anywhere, with Stop at hand.")
            onToggled: if (root.floating) root.floating.toggleWanted("the recording's page")
        }
    }
}
