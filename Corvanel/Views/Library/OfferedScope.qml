import QtQuick
import Corvanel

// A scope offered in the search field's suggestions: its icon in a column 24 points wide, then its title as
// typed. An application shows its tile; FaceTime, Webex and unknown applications show the symbol instead.
Row {
    id: root

    property string title
    // SearchScopesModel's offerSymbol and offerTile: a tile when there is one, else the symbol.
    property string symbol
    property string tile

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    Item {
        width: 24
        height: Math.max(18, label.implicitHeight)
        MeetingAppTile {
            objectName: "tile"
            visible: root.tile !== ""
            anchors.centerIn: parent
            name: root.tile
            size: 18
        }
        Symbol {
            objectName: "symbol"
            visible: root.tile === ""
            anchors.centerIn: parent
            name: root.symbol
            pointSize: 13
            color: Theme.secondary
        }
    }
    Text {
        id: label
        objectName: "title"
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodySize
        color: Theme.primary
    }
}
