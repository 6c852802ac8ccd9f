import QtQuick
import Corvanel

// One paragraph's text in the reader: plain, selectable, never editable, with its colours and marks from the
// paragraph's words and its part of the reader's selection. A plain click on a line asks to play from it
// (`linkActivated`); Tab passes the paragraphs by.
ParagraphTextView {
    id: root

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
        activeFocusOnTab: false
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
