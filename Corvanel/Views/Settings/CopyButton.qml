import QtQuick
import QtQuick.Controls
import Corvanel

// A button that puts a text on the clipboard. Its title and "Copied" lie on top of each other, one shown
// at a time, so the button keeps one width; "Copied" stays for a moment after a press.
Button {
    id: button

    // A CopyFeedback: what is copied and for how long "Copied" shows.
    required property var feedback
    property string title
    property string copyText
    property bool reduceMotion: Motion.reduced
    readonly property bool copied: feedback ? feedback.copied : false

    text: copied ? qsTr("Copied") : title
    leftPadding: 12
    rightPadding: 12
    onClicked: feedback.copy(copyText)

    contentItem: Item {
        implicitWidth: Math.max(titleLabel.implicitWidth, copiedLabel.implicitWidth)
        implicitHeight: Math.max(titleLabel.implicitHeight, copiedLabel.implicitHeight)

        Label {
            id: titleLabel
            objectName: "titleLabel"
            anchors.centerIn: parent
            text: button.title
            color: button.palette.buttonText
            opacity: button.copied ? 0 : 1
            Behavior on opacity {
                enabled: !button.reduceMotion
                SpringAnimation { spring: Theme.swapSpring.spring; damping: Theme.swapSpring.damping; epsilon: 0.01 }
            }
        }
        Label {
            id: copiedLabel
            objectName: "copiedLabel"
            anchors.centerIn: parent
            text: qsTr("Copied")
            color: button.palette.buttonText
            opacity: button.copied ? 1 : 0
            Behavior on opacity {
                enabled: !button.reduceMotion
                SpringAnimation { spring: Theme.swapSpring.spring; damping: Theme.swapSpring.damping; epsilon: 0.01 }
            }
        }
    }
}
