import QtQuick
import Corvanel

// A short confirmation with a check mark on a translucent capsule. The screen that shows it decides how it
// moves in and how long it stays.
Rectangle {
    id: root

    property string message
    property bool reduceMotion: Motion.reduced

    implicitWidth: row.implicitWidth + 28
    implicitHeight: Math.max(34, row.implicitHeight + 12)
    radius: height / 2
    color: Theme.withOpacity(Theme.appCanvas, 0.86)
    border.width: 1
    border.color: Theme.primarySoft

    Accessible.role: Accessible.StaticText
    Accessible.name: message

    onMessageChanged: if (!reduceMotion) bounce.restart()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 7

        Symbol {
            id: check
            objectName: "check"
            name: "checkmark.circle.fill"
            color: Theme.appTeal
            pointSize: Theme.calloutSize * 1.15
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true

            SequentialAnimation {
                id: bounce
                NumberAnimation { target: check; property: "scale"; to: 1.25; duration: 120; easing.type: Easing.OutQuad }
                NumberAnimation { target: check; property: "scale"; to: 1; duration: 220; easing.type: Easing.OutBack }
            }
        }

        Text {
            objectName: "message"
            text: root.message
            textFormat: Text.PlainText
            font.pixelSize: Theme.calloutSize
            font.weight: Font.DemiBold
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
}
