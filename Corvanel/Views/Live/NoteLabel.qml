import QtQuick
import Corvanel

// A symbol and a sentence in the caption font, the sentence wrapping beside the symbol.
Item {
    id: root

    property string systemImage
    property string text
    property color color: Theme.secondary

    implicitWidth: symbol.width + 6 + sentence.implicitWidth
    implicitHeight: Math.max(symbol.height, sentence.implicitHeight)

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Symbol {
        id: symbol
        y: Math.max(0, (sentence.lineHeightPixels - height) / 2)
        name: root.systemImage
        color: root.color
        pointSize: Theme.captionSize
    }
    Text {
        id: sentence
        objectName: "text"
        readonly property real lineHeightPixels: font.pixelSize * 1.2
        x: symbol.width + 6
        width: Math.max(0, root.width - x)
        text: root.text
        wrapMode: Text.Wrap
        font.pixelSize: Theme.captionSize
        color: root.color
        Accessible.ignored: true
    }
}
