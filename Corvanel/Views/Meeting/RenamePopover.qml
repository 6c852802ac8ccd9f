import QtQuick
import QtQuick.Controls
import Corvanel

// The rename form in a popover under the item it belongs to (its parent), the arrow pointing up at the
// item's bottom edge; above the item, the arrow pointing down, where the window has no room for it below.
// Each opening starts the form afresh; the form closes the popover on its way out, and a click outside or
// Escape closes it without a choice.
//
// Its place follows only the form's own measure (its implicit size, fixed width), never the size the popup
// was laid out at: a position bound to the popup's laid-out size moves it while it lays itself out.
Popup {
    id: popover

    readonly property alias form: form
    readonly property real arrowSize: 7
    // Where the arrow points, from the popover's left edge: its middle unless the presenter places the
    // popover otherwise. Kept clear of the rounded corners.
    property real arrowX: implicitWidth / 2
    readonly property real arrowLeft: Math.max(12, Math.min(implicitWidth - 12 - 2 * arrowSize, arrowX - arrowSize))
    // Decided each time it opens.
    property bool opensAbove: false

    x: parent ? Math.round((parent.width - implicitWidth) / 2) : 0
    // Above, its bottom edge stays at the item while the rows below the field come and go.
    y: !parent ? 0 : opensAbove ? -implicitHeight - 2 : parent.height + 2
    padding: 0
    topPadding: opensAbove ? 0 : arrowSize
    bottomPadding: opensAbove ? arrowSize : 0
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: {
        form.start()
        place()
    }
    onOpened: form.field.forceActiveFocus()

    // Below unless it would pass the window's bottom edge and fits above.
    function place() {
        var scene = parent ? parent.Window.contentItem : null
        if (!scene) {
            opensAbove = false
            return
        }
        form.layOut()
        var needed = form.implicitHeight + arrowSize + 2
        var top = parent.mapToItem(scene, 0, 0).y
        opensAbove = top + parent.height + needed > scene.height && top - needed >= 0
    }

    contentItem: SpeakerRenameForm {
        id: form
        onDismissed: popover.close()
    }

    background: Item {
        // The frame, and the arrow on the edge facing the item.
        readonly property real frameTop: popover.opensAbove ? 0 : popover.arrowSize
        readonly property real frameHeight: height - popover.arrowSize
        readonly property real arrowEdge: popover.opensAbove ? frameTop + frameHeight : frameTop
        Rectangle {
            id: arrow
            width: popover.arrowSize * 2
            height: width
            x: popover.arrowLeft
            y: parent.arrowEdge + (popover.opensAbove ? -popover.arrowSize / 2 : popover.arrowSize / 2) - popover.arrowSize
            rotation: 45
            color: Theme.appCanvas
            border.width: 1
            border.color: Theme.withOpacity(Theme.primary, 0.15)
        }
        Rectangle {
            y: parent.frameTop
            width: parent.width
            height: parent.frameHeight
            radius: 10
            color: Theme.appCanvas
            border.width: 1
            border.color: Theme.withOpacity(Theme.primary, 0.15)
        }
        // Covers the arrow's inner half and the frame's edge beside it, so the two read as one outline.
        Rectangle {
            width: popover.arrowSize * 2
            height: popover.arrowSize
            x: popover.arrowLeft
            y: popover.opensAbove ? parent.arrowEdge - popover.arrowSize - 1 : parent.arrowEdge + 1
            color: Theme.appCanvas
        }
    }
}
