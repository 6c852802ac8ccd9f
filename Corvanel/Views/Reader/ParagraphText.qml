import QtQuick
import Corvanel

// One paragraph's text in the reader: plain, selectable, never editable, with its colours and marks from the
// paragraph's words and its part of the reader's selection. A plain click on a line asks to play from it
// (`linkActivated`). The transcript is one stop of the Tab chain: only the selection's Tab paragraph takes
// Tab. The arrows move a caret in the text, and past its first or last line (or its ends) on to the next
// paragraph (`caretLeaves`); Shift with them selects. On the accessibility bus the paragraph is a text
// named for its speaker (`speaker`).
ParagraphTextView {
    id: root

    property string speaker

    readonly property alias edit: edit

    // -1 or +1: the caret leaves the text upwards or downwards.
    signal caretLeaves(int direction)

    // Takes the keys with the caret at the text's start or end.
    function takeCaret(atEnd) {
        edit.forceActiveFocus(Qt.TabFocusReason)
        edit.cursorPosition = atEnd ? edit.length : 0
    }

    implicitWidth: measuredWidth
    implicitHeight: measuredHeight
    textEdit: edit

    onFade: fadeIn.restart()

    TextEdit {
        id: edit
        objectName: "paragraphEdit"
        width: root.width
        height: root.height
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        // Each paragraph keeps showing its part of the selection while another one holds the focus.
        persistentSelection: true
        activeFocusOnTab: root.selection !== null && root.selection.tabParagraph === root.paragraph
        cursorVisible: activeFocus
        Accessible.role: Accessible.EditableText
        Accessible.name: root.speaker
        Accessible.readOnly: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        padding: 0
        font: root.font
        color: Theme.primary
        selectionColor: root.selection ? root.selection.highlightColor : Theme.withOpacity(Theme.appTeal, 0.3)
        selectedTextColor: root.selection ? root.selection.highlightedTextColor : Theme.primary

        Keys.onPressed: function(event) {
            if (!root.selection)
                return
            if (event.matches(StandardKey.Copy)) {
                // Outside the transcript (an index it no longer has) the text's own copy stands in.
                if (!root.selection.copy())
                    edit.copy()
                event.accepted = true
            } else if (event.matches(StandardKey.SelectAll)) {
                root.selection.selectAll()
                event.accepted = true
            } else if (!(event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier))
                       && edit.selectionStart === edit.selectionEnd) {
                const onFirstLine = edit.cursorRectangle.y <= edit.positionToRectangle(0).y
                const onLastLine = edit.cursorRectangle.y >= edit.positionToRectangle(edit.length).y
                if ((event.key === Qt.Key_Up && onFirstLine) || (event.key === Qt.Key_Left && edit.cursorPosition === 0)) {
                    root.caretLeaves(-1)
                    event.accepted = true
                } else if ((event.key === Qt.Key_Down && onLastLine)
                           || (event.key === Qt.Key_Right && edit.cursorPosition === edit.length)) {
                    root.caretLeaves(1)
                    event.accepted = true
                }
            }
        }

    }

    OpacityAnimator {
        id: fadeIn
        target: edit
        from: 0.35
        to: 1
        duration: 300
    }
}
