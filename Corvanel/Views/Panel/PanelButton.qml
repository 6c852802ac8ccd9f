import QtQuick
import QtQuick.Templates as T
import Corvanel

// A small bordered push button of the panel (the error row's buttons).
T.AbstractButton {
    id: root

    property bool showsFocusRing: false

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 10
    rightPadding: 10
    topPadding: 3
    bottomPadding: 3
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        radius: 5
        color: Theme.withOpacity(Theme.primary, root.pressed ? 0.16 : root.hovered ? 0.11 : 0.07)
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.12)
        FocusRing { target: root; shown: root.showsFocusRing }
    }
    contentItem: Text {
        text: root.text
        font.pixelSize: Theme.subheadlineSize
        color: Theme.primary
        horizontalAlignment: Text.AlignHCenter
    }
}
