import QtQuick
import Corvanel

// The last error of the controller, as it holds it, with its recovery when there is one and "Dismiss".
Item {
    id: root

    property string message
    property string recoveryTitle
    property bool showsFocusRing: false
    signal recover()
    signal dismiss()

    implicitHeight: card.height + 12

    Rectangle {
        id: card
        x: 14
        width: root.width - 28
        height: content.implicitHeight + 20
        radius: 12
        color: Theme.withOpacity(Theme.appAmber, 0.08)

        Column {
            id: content
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8

            Row {
                width: content.width
                spacing: 6
                Symbol {
                    id: warning
                    y: 1
                    name: "exclamationmark.triangle.fill"
                    pointSize: 11
                    color: Theme.appAmber
                }
                Text {
                    objectName: "message"
                    width: content.width - warning.width - 6
                    text: root.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 5
                    elide: Text.ElideRight
                    font.pixelSize: Theme.captionSize
                    color: Theme.primary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.message
                }
            }

            Row {
                spacing: 8
                PanelButton {
                    objectName: "recoveryButton"
                    visible: root.recoveryTitle !== ""
                    text: root.recoveryTitle
                    showsFocusRing: root.showsFocusRing
                    onClicked: root.recover()
                }
                PanelButton {
                    objectName: "dismissButton"
                    text: qsTr("Dismiss")
                    showsFocusRing: root.showsFocusRing
                    onClicked: root.dismiss()
                }
            }
        }
    }
}
