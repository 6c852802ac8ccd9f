import QtQuick
import Corvanel

// The button of the panel's rows and footer: the label padded 8 by 6 at the leading edge of the full
// width, on a rounded highlight that lights under the pointer and more while pressed. The whole rectangle
// takes clicks. The label is the one item declared inside.
Pressable {
    id: root

    property bool showsFocusRing: false
    property real leftPadding: 8
    property real rightPadding: 8
    property real topPadding: 6
    property real bottomPadding: 6
    readonly property real highlight: pressed ? 0.12 : hovered ? 0.07 : 0
    default property alias content: label.data
    readonly property Item contentItem: label.children.length > 0 ? label.children[0] : null

    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + leftPadding + rightPadding
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + topPadding + bottomPadding

    Rectangle {
        objectName: "highlight"
        anchors.fill: parent
        radius: 8
        color: Theme.withOpacity(Theme.primary, root.highlight)
        FocusRing { target: root; shown: root.showsFocusRing; anchors.margins: -1 }
    }

    Item {
        id: label
        x: root.leftPadding
        y: root.topPadding
        width: root.width - root.leftPadding - root.rightPadding
        height: root.height - root.topPadding - root.bottomPadding
    }
}
