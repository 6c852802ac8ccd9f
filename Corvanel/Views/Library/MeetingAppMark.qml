import QtQuick
import Corvanel

// One mark of a badge at side `side`: the application's icon filling the square, its tile at 0.82 of it, or a
// symbol at 0.55 of it in the secondary colour. StackedIcons sets the cut-out of the mark drawn behind.
MeetingAppPicture {
    id: root

    // {style: "icon" | "tile" | "symbol", image, label}
    property var mark: ({})
    property real side: 20

    readonly property string style: mark.style || ""
    readonly property real drawnSide: style === "tile" ? 0.82 * side : (style === "symbol" ? 0.55 * side : side)

    width: side
    height: side
    contentSide: drawnSide
    source: style === "icon" ? mark.image : (style === "tile" ? "qrc:/qt/qml/Corvanel/Views/" + mark.image + ".svg" : "")
    outline: style === "symbol" && symbols.outlines[mark.image] !== undefined ? symbols.outlines[mark.image] : ""
    color: Theme.secondary
    cornerRadius: style === "tile" ? 0.225 * drawnSide : 0
    borderWidth: style === "tile" ? 0.5 : 0
    borderColor: Theme.withOpacity(Theme.primary, 0.1)
    Accessible.ignored: true

    // The outline table of the symbols.
    Symbol { id: symbols; visible: false }
}
