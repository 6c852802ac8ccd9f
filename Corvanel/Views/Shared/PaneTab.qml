import QtQuick
import QtQuick.Controls
import Corvanel

// One tab of a window's row of panes: its symbol over its title. The selection is the owner's: a press
// asks for the tab (`clicked`) and the look follows `current`, which assistive technologies hear as the
// selected tab. The focus ring is the tab's own, so every tab row shows where the keyboard is.
TabButton {
    id: tab

    property string symbol
    property bool current: false

    checkable: false
    width: 70
    height: 52
    readonly property int controlRole: Accessible.PageTab
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: current
    Accessible.onPressAction: clicked()

    background: Rectangle {
        radius: 6
        color: tab.current ? Theme.quaternaryFill
             : tab.hovered ? Theme.withOpacity(Theme.primary, 0.04) : "transparent"
        FocusRing { target: tab; shown: tab.visualFocus }
    }
    contentItem: Column {
        spacing: 4
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: tab.symbol
            pointSize: 20
            color: tab.current ? Theme.appDeepTeal : Theme.secondary
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.text
            font.pixelSize: Theme.subheadlineSize
            color: tab.current ? Theme.primary : Theme.secondary
        }
    }
}
