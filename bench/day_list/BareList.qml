import QtQuick

// As many plain rows as the sidebar's day list, of the same heights: the yardstick of its scrolling.
Rectangle {
    required property var rows
    // The sidebar's list's own height, so both show as many rows.
    required property real listHeight
    color: "white"
    ListView {
        objectName: "list"
        width: parent.width - 20
        x: 10
        y: 40
        height: parent.listHeight
        clip: true
        reuseItems: true
        model: parent.rows
        delegate: Rectangle {
            required property int index
            required property real rowHeight
            width: ListView.view.width
            height: rowHeight
            color: index % 2 ? "#f4f4f4" : "white"
            Text {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "Row " + parent.index
                font.pixelSize: 13
            }
        }
    }
}
