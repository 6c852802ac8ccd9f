import QtQuick
import Corvanel

// A section of the panel's list: a divider, its title, then one row per entry of `rows`.
Column {
    id: root

    property string title
    property var rows: []
    property Component delegate

    spacing: 2
    bottomPadding: 8

    Item {
        width: root.width
        height: 7
        Rectangle { width: parent.width; height: 1; color: Theme.withOpacity(Theme.primary, 0.1) }
    }

    Text {
        objectName: "sectionTitle"
        x: 14
        bottomPadding: 2
        text: root.title
        font.pixelSize: Theme.captionSize
        font.weight: Font.DemiBold
        color: Theme.secondary
    }

    Repeater {
        objectName: "rows"
        model: root.rows
        delegate: root.delegate
    }
}
