import QtQuick
import Corvanel

// Holds the keyboard focus for the reader's selection when no paragraph view can (the focused row went
// away while scrolling), so that Copy and Select All keep working. Invisible and takes no room.
Item {
    id: keeper

    property ReaderSelection selection: null

    width: 0
    height: 0
    activeFocusOnTab: false
    Accessible.ignored: true

    onSelectionChanged: if (selection) selection.keeper = keeper
    Component.onCompleted: if (selection) selection.keeper = keeper

    Keys.onPressed: function(event) {
        if (!keeper.selection)
            return
        if (event.matches(StandardKey.Copy)) {
            keeper.selection.copy()
            event.accepted = true
        } else if (event.matches(StandardKey.SelectAll)) {
            keeper.selection.selectAll()
            event.accepted = true
        }
    }
}
