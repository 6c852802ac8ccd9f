import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// Turns the floating captions of the recording on or off. `floating` is the floating-captions
// controller: its `isWanted` and `toggleWanted(place)`.
RowLayout {
    id: root

    property var floating: null
    property bool showsFocusRing: false

    spacing: 8

    Symbol { name: "pip"; pointSize: 12; color: Theme.secondary; Layout.leftMargin: 4 }
    Text {
        text: qsTr("Floating Captions")
        font.pixelSize: Theme.calloutSize
        color: Theme.secondary
    }
    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
    Switch {
        id: toggle
        objectName: "switch"
        Layout.rightMargin: 4
        scale: 0.6
        checked: root.floating ? root.floating.isWanted : false
        Accessible.name: qsTr("Floating Captions")
        // The controller flips its own wish; the switch shows the controller's value again afterwards.
        onToggled: {
            if (root.floating)
                root.floating.toggleWanted("a menu")
            checked = Qt.binding(function() { return root.floating ? root.floating.isWanted : false })
        }
    }
}
