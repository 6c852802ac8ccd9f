import QtQuick
import Corvanel

// The note, once per user, that live captions favour speed over accuracy. "Got It" hides it for good:
// the dismissal is stored, so no later recording shows it again. Hidden, it takes no space.
Item {
    id: root

    // The stored "understandsLiveCaptions".
    property bool isUnderstood: false
    property bool reduceMotion: Motion.reduced
    // "Got It": whoever stores the setting sets `isUnderstood`.
    signal understood()

    implicitWidth: 480
    implicitHeight: isUnderstood ? 0 : row.implicitHeight
    visible: opacity > 0
    opacity: isUnderstood ? 0 : 1
    Behavior on opacity {
        enabled: !root.reduceMotion
        SpringAnimation { spring: Theme.appQuickSpring.spring; damping: Theme.appQuickSpring.damping; epsilon: 0.01 }
    }
    Behavior on implicitHeight {
        enabled: !root.reduceMotion
        SpringAnimation { spring: Theme.appQuickSpring.spring; damping: Theme.appQuickSpring.damping; epsilon: 0.25 }
    }
    clip: true

    Item {
        id: row
        width: root.width
        implicitHeight: Math.max(message.implicitHeight, gotIt.implicitHeight)

        Symbol {
            id: symbol
            anchors.verticalCenter: parent.verticalCenter
            name: "captions.bubble"
            color: Theme.secondary
            pointSize: Theme.calloutSize + 2
        }
        Text {
            id: message
            objectName: "message"
            x: symbol.width + 10
            width: Math.max(0, gotIt.x - 10 - x)
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Live captions favor speed, so words and speakers may be off. A more accurate transcript is made when you stop.")
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: Theme.calloutSize
            color: Theme.secondary
        }
        DetailButton {
            id: gotIt
            objectName: "gotIt"
            x: row.width - width
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Got It")
            size: "small"
            enabled: !root.isUnderstood
            onClicked: root.understood()
            Accessible.onPressAction: if (enabled) clicked()
        }
    }
}
