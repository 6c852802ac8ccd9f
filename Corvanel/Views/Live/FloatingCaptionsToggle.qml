import QtQuick
import QtQuick.Controls
import Corvanel

// The toolbar's switch of the recording's page that floats the captions in a small card. `floating` is
// the floating-captions controller (its `isWanted` and `toggleWanted(place)`); without one the switch
// does not show.
ToolButton {
    id: root

    property var floating: null

    visible: floating !== null
    checkable: true
    checked: floating !== null && floating.isWanted
    text: qsTr("Floating Captions")
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: qsTr("Live captions float above your other windows in a small card you can move anywhere, with Stop at hand.")

    contentItem: Row {
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "pip"
            pointSize: 13
            width: 13
            height: 13
            color: root.checked ? Theme.appTeal : Theme.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: root.font
            color: root.checked ? Theme.appTeal : Theme.primary
        }
    }

    onToggled: {
        floating.toggleWanted("the recording's page")
        // The controller's answer decides the state, not the press.
        checked = Qt.binding(() => root.floating !== null && root.floating.isWanted)
    }
}
