import QtQuick
import QtQuick.Controls
import Corvanel

// A pane's grouped form: its sections stacked from the top with room around them, scrolling when they
// outgrow the pane.
ScrollView {
    id: form

    default property alias sections: column.data
    spacing: 18

    objectName: "settingsForm"
    contentWidth: availableWidth
    clip: true

    Column {
        id: column
        x: 24
        y: 18
        width: form.availableWidth - 48
        spacing: form.spacing
        // The bottom margin, so the last footer clears the edge when scrolled to the end.
        bottomPadding: 18
    }

    // The control the pane was entered on, for as long as the focus stays there: a control that shows
    // above it later (figures that arrive after the pane opens) takes the first focus instead.
    property Item entryFocus: null

    // Opens the form at its top with the keyboard focus on its first control, when that control is in
    // sight there; false when there is none, and the focus is left to the window.
    function enter() {
        form.contentItem.contentY = 0
        const first = column.nextItemInFocusChain(true)
        if (!first || !isInside(first, column) || !first.visible
            || first.mapToItem(column, 0, 0).y + Math.min(first.height, 20) > form.contentItem.height) {
            entryFocus = null
            return false
        }
        entryFocus = first
        first.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    function isInside(item, ancestor) {
        for (let at = item; at; at = at.parent)
            if (at === ancestor)
                return true
        return false
    }

    // A control that takes the keyboard focus out of sight scrolls into view, so Tab and Shift+Tab can walk
    // the form.
    Connections {
        target: form.Window.window
        function onActiveFocusItemChanged() {
            const focused = form.Window.window.activeFocusItem
            if (focused !== form.entryFocus)
                form.entryFocus = null
            form.reveal(focused)
        }
    }
    Connections {
        target: column
        function onHeightChanged() { if (form.entryFocus) Qt.callLater(form.reenter) }
    }
    function reenter() {
        if (entryFocus && entryFocus.activeFocus)
            enter()
    }

    function reveal(item) {
        let at = item
        while (at && at !== column)
            at = at.parent
        if (!at)
            return
        const flickable = form.contentItem
        const top = item.mapToItem(flickable.contentItem, 0, 0).y
        const bottom = top + item.height
        const room = 12
        if (top < flickable.contentY)
            flickable.contentY = Math.max(0, top - room)
        else if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.max(0, Math.min(flickable.contentHeight - flickable.height,
                                                      bottom - flickable.height + room))
    }
}
