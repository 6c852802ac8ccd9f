import QtQuick
import QtQuick.Controls
import Corvanel

// The rename form in a popover under the item it belongs to (its parent), the arrow pointing up at the
// item's bottom edge. Each opening starts the form afresh; the form closes the popover on its way out, and
// a click outside or Escape closes it without a choice.
Popup {
    id: popover

    readonly property alias form: form
    readonly property real arrowSize: 7
    // Where the arrow points, from the popover's left edge: its middle unless the presenter places the
    // popover otherwise. Kept clear of the rounded corners.
    property real arrowX: width / 2
    readonly property real arrowLeft: Math.max(12, Math.min(width - 12 - 2 * arrowSize, arrowX - arrowSize))

    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height + 2 : 0
    padding: 0
    topPadding: arrowSize
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: form.start()
    onOpened: form.field.forceActiveFocus()

    contentItem: SpeakerRenameForm {
        id: form
        onDismissed: popover.close()
    }

    background: Item {
        Rectangle {
            id: arrow
            width: popover.arrowSize * 2
            height: width
            x: popover.arrowLeft
            y: popover.arrowSize / 2
            rotation: 45
            color: Theme.appCanvas
            border.width: 1
            border.color: Theme.withOpacity(Theme.primary, 0.15)
        }
        Rectangle {
            y: popover.arrowSize
            width: parent.width
            height: parent.height - popover.arrowSize
            radius: 10
            color: Theme.appCanvas
            border.width: 1
            border.color: Theme.withOpacity(Theme.primary, 0.15)
        }
        // Covers the arrow's lower half and the frame's edge beneath it, so the two read as one outline.
        Rectangle {
            width: popover.arrowSize * 2
            height: popover.arrowSize
            x: popover.arrowLeft
            y: popover.arrowSize + 1
            color: Theme.appCanvas
        }
    }
}
