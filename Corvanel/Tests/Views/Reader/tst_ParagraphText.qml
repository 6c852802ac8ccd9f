import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel

// The paragraph text views of a reader over real mouse events: selecting within and across paragraphs,
// clicking a line to play it, double clicks, Shift, the focus leaving for a field or going with its row,
// and the marks of the playing line and of find matches.
TestCase {
    id: testCase
    name: "ParagraphText"
    width: 520
    height: 460
    when: windowShown
    visible: true

    property var selection: null
    property int seekCount: 0
    property string lastSeek: ""

    readonly property var texts: [
        ["Good morning, everyone.", " Let us start with the roadmap."],
        ["The first release is planned for March.", " We still need the design review."],
        ["I can take the design review this week.", " Anna will help me with the slides."],
        ["Sounds good.", " What about the budget?"],
        ["The budget is approved for the first half.", " We revisit it in June."],
        ["Then we are done for today.", " Thank you all."],
    ]

    ListModel { id: rows }

    Rectangle {
        id: reader
        width: testCase.width
        height: testCase.height
        color: Theme.appCanvas

        TextField { id: field; x: 12; y: 6; width: 200; height: 26; text: "find" }

        SelectionKeeper { id: keeper; selection: testCase.selection }

        Flickable {
            id: flick
            y: 40
            width: parent.width
            height: parent.height - 40
            contentHeight: column.height
            clip: true
            Column {
                id: column
                x: 16
                width: flick.width - 32
                spacing: 12
                Repeater {
                    id: repeater
                    model: rows
                    delegate: ParagraphText {
                        required property int paragraphIndex
                        objectName: "paragraph" + paragraphIndex
                        width: column.width
                        availableWidth: column.width
                        textSize: 14
                        paragraph: paragraphIndex
                        selection: testCase.selection
                        text: readerFixtures.text(testCase.selection, paragraphIndex, {})
                        sentences: readerFixtures.sentences(testCase.selection, paragraphIndex)
                        onLinkActivated: function(link) { testCase.seekCount += 1; testCase.lastSeek = link }
                    }
                }
            }
        }
    }

    Component { id: otherWindow; Window { width: 100; height: 100; visible: true } }

    function init() {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        rows.clear()
        selection = readerFixtures.selection(texts, testCase)
        for (var index = 0; index < texts.length; ++index)
            rows.append({paragraphIndex: index})
        flick.contentY = 0
        flick.visible = true
        // A click now is no second click of the last test's, and its seek has come and gone.
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        seekCount = 0
        lastSeek = ""
    }

    function view(index) { return findChild(column, "paragraph" + index) }
    function edit(index) { return findChild(view(index), "paragraphEdit") }
    function part(index) { return [edit(index).selectionStart, edit(index).selectionEnd] }
    function lineY(index, line) { return edit(index).positionToRectangle(0).y + 4 + line * (edit(index).contentHeight / edit(index).lineCount) }
    // A click plays once the double-click interval has passed without a second click. The seeks come to
    // `count` in all: one that is due is waited for; that none came shows only once the interval is over.
    function expectSeeks(count, message) {
        if (count > seekCount)
            tryVerify(function() { return seekCount >= count }, 5000, message)
        else
            wait(Qt.styleHints.mouseDoubleClickInterval + 100)
        compare(seekCount, count, message)
    }

    function save(name) { grabImage(reader).save(screenshotFolder + "/" + name + ".png") }

    function drag(fromView, fromX, fromY, toView, toX, toY) {
        mousePress(fromView, fromX, fromY)
        var steps = 6
        var start = fromView.mapToItem(reader, fromX, fromY)
        var end = toView.mapToItem(reader, toX, toY)
        for (var step = 1; step <= steps; ++step)
            mouseMove(reader, start.x + (end.x - start.x) * step / steps, start.y + (end.y - start.y) * step / steps,
                      -1, Qt.LeftButton)
        mouseRelease(reader, end.x, end.y)
    }

    function test_dragAcrossParagraphs() {
        var from = edit(1).positionToRectangle(10)
        var to = edit(4).positionToRectangle(8)
        drag(view(1), from.x + 1, from.y + from.height / 2, view(4), to.x + 1, to.y + to.height / 2)
        compare(part(0), [0, 0])
        compare(part(1), [10, edit(1).length])
        compare(part(2), [0, edit(2).length])
        compare(part(3), [0, edit(3).length])
        compare(part(4), [0, 8])
        compare(part(5), [0, 0])
        var copied = selection.text().split("\n")
        compare(copied.length, 4)
        compare(copied[0], "[01:19] Anna: release is planned for March. We still need the design review.")
        compare(copied[3], "[02:01] Anna: The budg")
        expectSeeks(0, "a drag never plays")
        save("reader-selection-active")

        // Another window active: the selection shows in the inactive colours.
        var other = otherWindow.createObject(null)
        other.requestActivate()
        tryCompare(testCase.Window.window, "active", false)
        verify(!selection.emphasized)
        save("reader-selection-inactive")
        other.destroy()
        // The test files after this one share the window and expect it active again.
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
    }

    function test_dragThreshold_data() {
        return [
            {tag: "3 points is a click", by: 3, seeks: 1, selected: false},
            {tag: "4 points is a drag", by: 4, seeks: 0, selected: true},
        ]
    }
    function test_dragThreshold(data) {
        var at = edit(2).positionToRectangle(5)
        var y = at.y + at.height / 2
        mousePress(view(2), at.x, y)
        mouseMove(view(2), at.x + data.by, y, -1, Qt.LeftButton)
        mouseRelease(view(2), at.x + data.by, y)
        compare(edit(2).selectionEnd > edit(2).selectionStart, data.selected)
        expectSeeks(data.seeks)
        if (data.seeks > 0)
            compare(lastSeek, "corvanel-seek:" + readerFixtures.lineID(selection, 2, 0))
    }

    function test_clicks() {
        // A line's second sentence plays from its own line.
        var second = edit(3).positionToRectangle(16)
        mouseClick(view(3), second.x + 2, second.y + second.height / 2)
        expectSeeks(1)
        compare(lastSeek, "corvanel-seek:" + readerFixtures.lineID(selection, 3, 1))

        // A click while a selection exists only collapses it; the next click plays.
        drag(view(0), 2, 8, view(0), 60, 8)
        verify(!selection.isEmpty)
        mouseClick(view(0), 30, 8)
        verify(selection.isEmpty)
        expectSeeks(1)
        mouseClick(view(0), 30, 8)
        expectSeeks(2)

        // Right of the last line's end, and below the text, nothing plays.
        var end = edit(3).positionToRectangle(edit(3).length)
        mouseClick(view(3), view(3).width - 2, end.y + end.height / 2)
        expectSeeks(2)
        mouseClick(view(3), 4, view(3).height - 1)
        expectSeeks(2)
    }

    function test_doubleClickSelectsAWordAndNeverSeeks() {
        // Over a selection across three paragraphs.
        drag(view(1), 2, 8, view(3), 20, 8)
        var word = edit(2).positionToRectangle(2)
        mouseDoubleClickSequence(view(2), word.x + 2, word.y + word.height / 2)
        tryCompare(edit(2), "selectedText", "can")
        tryCompare(selection, "isEmpty", false)
        compare(selection.text(), "can")
        compare(part(1), [0, 0])
        compare(part(3), [0, 0])
        expectSeeks(0)
    }

    function test_shiftClick() {
        // Without an anchor it is a plain click, which plays.
        var at = edit(1).positionToRectangle(4)
        mouseClick(view(1), at.x + 1, at.y + at.height / 2, Qt.LeftButton, Qt.ShiftModifier)
        expectSeeks(1)
        verify(selection.hasAnchor)
        // With the anchor from that click it extends, and does not play.
        var to = edit(3).positionToRectangle(5)
        mouseClick(view(3), to.x + 1, to.y + to.height / 2, Qt.LeftButton, Qt.ShiftModifier)
        compare(part(1), [4, edit(1).length])
        compare(part(2), [0, edit(2).length])
        compare(part(3), [0, 5])
        expectSeeks(1)
    }

    function test_focusToAFieldClears() {
        drag(view(0), 2, 8, view(2), 30, 8)
        verify(!selection.isEmpty)
        mouseClick(field)
        verify(field.activeFocus)
        tryCompare(selection, "hasAnchor", false)
        compare(part(0), [0, 0])
        compare(part(1), [0, 0])
    }

    function test_copyAfterTheFocusedRowWent() {
        drag(view(1), 2, 8, view(2), 40, 8)
        verify(edit(1).activeFocus)
        var expected = selection.text()
        verify(expected.length > 0)
        rows.remove(1)
        tryVerify(function() {
            var focused = testCase.Window.activeFocusItem
            return focused !== null && (focused === keeper || focused.objectName === "paragraphEdit")
        })
        verify(!selection.isEmpty, "the selection outlived its row")
        readerFixtures.setClipboard("")
        playbackFixtures.key(testCase.Window.window, Qt.Key_C, Qt.ControlModifier)
        compare(readerFixtures.clipboard(), expected)

        // From the keeper too.
        keeper.forceActiveFocus()
        readerFixtures.setClipboard("")
        playbackFixtures.key(testCase.Window.window, Qt.Key_C, Qt.ControlModifier)
        compare(readerFixtures.clipboard(), expected)
        verify(!selection.emphasized, "the keeper shows the selection in the inactive colours")
    }

    function test_selectAll() {
        mouseClick(view(2), 4, 8)
        playbackFixtures.key(testCase.Window.window, Qt.Key_A, Qt.ControlModifier)
        for (var index = 0; index < texts.length; ++index)
            compare(part(index), [0, edit(index).length])
        compare(selection.text().split("\n").length, texts.length)
    }

    Component {
        id: single
        ParagraphText {
            width: 300
            availableWidth: 300
            textSize: 14
        }
    }

    function test_markupShowsLiterally() {
        var markup = readerFixtures.selection([["<b>x</b> &amp; <img src=a>"]], testCase)
        var shown = createTemporaryObject(single, reader, {selection: markup,
                                                           text: readerFixtures.text(markup, 0, {})})
        var text = findChild(shown, "paragraphEdit")
        compare(text.getText(0, text.length), "<b>x</b> &amp; <img src=a>")
        compare(text.length, 26)
        compare(text.lineCount, 1)
    }

    function test_marks() {
        var lengthy = readerFixtures.selection([["Short start.", " This is the line being played, long enough to run over three lines of this narrow text, and then some more words.", " The end."]], testCase)
        flick.visible = false
        var shown = createTemporaryObject(single, reader, {selection: lengthy, x: 16, y: 50,
                                                           text: readerFixtures.text(lengthy, 0, {current: 1, query: "end"})})
        var text = findChild(shown, "paragraphEdit")
        // The playing line over three lines and more, and the match.
        tryVerify(function() { return shown.markRects().length >= 4 })
        var marks = shown.markRects()
        var playing = marks.filter(function(mark) { return mark.color.a < 0.3 })
        verify(playing.length >= 3)
        // One rectangle per line, each below the one before.
        for (var index = 1; index < playing.length; ++index)
            verify(playing[index].rect.y > playing[index - 1].rect.y)
        save("reader-marks-playing-and-match")

        // Only the colours change: the selection stays.
        // A selection the text made by its own means reaches the reader's selection.
        text.select(2, 9)
        tryCompare(lengthy, "isEmpty", false)
        compare(lengthy.text(), "ort sta")
        shown.text = readerFixtures.text(lengthy, 0, {current: 2, query: "line"})
        compare([text.selectionStart, text.selectionEnd], [2, 9])
        save("reader-marks-moved")
    }
}
