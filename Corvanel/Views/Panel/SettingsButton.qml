import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvanel

// The gear at the header's trailing edge; its whole 26-point square takes clicks.
T.AbstractButton {
    id: root

    property bool showsFocusRing: false

    implicitWidth: 26
    implicitHeight: 26
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Settings")
    ToolTip.visible: hovered
    ToolTip.delay: 800
    ToolTip.text: qsTr("Settings")

    background: Rectangle {
        radius: 6
        color: "transparent"
        FocusRing { target: root; shown: root.showsFocusRing }
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: "gearshape"
            pointSize: 14
            color: Theme.secondary
        }
    }
}
