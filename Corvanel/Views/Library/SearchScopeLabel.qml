import QtQuick
import Corvanel

// The label of a chosen scope in the search field's token: its symbol and its title, shown as typed.
Row {
    id: root

    property string title
    // "person", "video" or "person.2" (SearchScopesModel's labelSymbol).
    property string symbol: "person"

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    Symbol {
        objectName: "symbol"
        anchors.verticalCenter: parent.verticalCenter
        name: root.symbol
        pointSize: 11
        color: Theme.secondary
    }
    Text {
        objectName: "title"
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodySize
        color: Theme.primary
    }
}
