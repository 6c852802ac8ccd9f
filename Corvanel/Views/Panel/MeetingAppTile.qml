import QtQuick
import Corvanel

// A small tile for the application a meeting came from: its initial, or a microphone for a meeting
// recorded without one.
Rectangle {
    id: root

    property string appName: ""

    implicitWidth: 22
    implicitHeight: 22
    radius: width * 0.24
    color: Theme.withOpacity(Theme.primary, 0.08)
    Accessible.ignored: true

    Text {
        visible: root.appName !== ""
        anchors.centerIn: parent
        text: root.appName.charAt(0).toUpperCase()
        font.pixelSize: root.height * 0.55
        font.weight: Font.DemiBold
        color: Theme.secondary
    }
    Symbol {
        visible: root.appName === ""
        anchors.centerIn: parent
        name: "mic.fill"
        pointSize: root.height * 0.55
        color: Theme.secondary
    }
}
