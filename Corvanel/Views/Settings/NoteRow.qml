import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// A note row of a form section: a short text in the caption size at the leading edge and, when it has a
// title, a small button at the trailing edge that acts on what the note says.
Item {
    id: row

    property string text
    property string buttonTitle
    property bool buttonEnabled: true
    // Shown over the button while the pointer rests on it.
    property string buttonHelp
    signal buttonClicked()

    width: parent ? parent.width : 0
    implicitHeight: line.implicitHeight + 14

    RowLayout {
        id: line
        x: 12
        width: row.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        // A disabled button takes no hover, so the row's line tells why the button waits.
        HoverHandler {
            id: helpHover
        }

        Label {
            objectName: "noteText"
            Layout.fillWidth: true
            text: row.text
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
        }
        Button {
            objectName: "noteButton"
            visible: row.buttonTitle !== ""
            text: row.buttonTitle
            enabled: row.buttonEnabled
            ToolTip.visible: row.buttonHelp !== "" && helpHover.hovered
            ToolTip.text: row.buttonHelp
            font.pixelSize: Theme.calloutSize
            topPadding: 3
            bottomPadding: 3
            leftPadding: 8
            rightPadding: 8
            onClicked: row.buttonClicked()
        }
    }
}
