import QtQuick
import QtQuick.Controls
import Corvanel

// A modal popup of the settings window (an alert or a sheet), centred over it. It sits on the window's
// overlay, outside the settings content and its colours, so it carries the content's palette itself:
// without it its controls keep the style's light colours in the dark appearance. (A Pane made the content
// item does not follow this palette when it changes, in Qt 6.4: such content sets the palette itself.)
Popup {
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true

    palette.window: Theme.appCanvas
    palette.windowText: Theme.primary
    palette.text: Theme.primary
    palette.buttonText: Theme.primary
    palette.button: Theme.dark ? "#3a3a3c" : "#ffffff"
    palette.base: Theme.dark ? "#2c2c2e" : "#ffffff"
    palette.highlight: Theme.appDeepTeal
    palette.highlightedText: "white"

    background: Rectangle {
        color: Theme.appCanvas
        radius: 10
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.12)
    }
}
