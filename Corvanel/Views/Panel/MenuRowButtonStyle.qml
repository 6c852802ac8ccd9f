import QtQuick
import QtQuick.Templates as T
import Corvanel

// The button of the panel's rows and footer: the label padded 8 by 6 at the leading edge of the full
// width, on a rounded highlight that lights under the pointer and more while pressed. The whole rectangle
// takes clicks.
T.AbstractButton {
    id: root

    property bool showsFocusRing: false
    readonly property real highlight: pressed ? 0.12 : hovered ? 0.07 : 0

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 8
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.role: Accessible.Button

    background: Rectangle {
        objectName: "highlight"
        radius: 8
        color: Theme.withOpacity(Theme.primary, root.highlight)
        FocusRing { target: root; shown: root.showsFocusRing; anchors.margins: -1 }
    }
}
