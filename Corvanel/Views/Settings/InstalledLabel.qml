import QtQuick
import QtQuick.Controls
import Corvanel

// "Installed" with a checkmark, in the secondary style: what a row shows once its thing is in place.
Row {
    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Installed")

    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: "checkmark"
        pointSize: 11
        color: Theme.secondary
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Installed")
        font.pixelSize: Theme.bodySize
        color: Theme.secondary
    }
}
