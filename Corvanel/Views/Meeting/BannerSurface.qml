import QtQuick
import QtQuick.Layouts
import Corvanel

// The surface of the meeting page's banners: one row, 12 points between its items and around them, on a
// faint translucent fill with rounded corners. The banner's items go into it as children.
Rectangle {
    id: root

    property color fill: Theme.withOpacity(Theme.appTeal, 0.07)
    default property alias content: row.data

    implicitHeight: row.implicitHeight + 24
    implicitWidth: row.implicitWidth + 24
    radius: 14
    color: fill

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
    }
}
