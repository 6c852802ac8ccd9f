import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel
import "../Support"

// The transcript reader and its paragraph rows: the column and its insets, the empty state, the rows'
// layouts and sizes, the playing row, find marks, play links, the reading place, Follow Along, and renaming
// a speaker from a paragraph's name.
TestCase {
    id: testCase
    name: "TranscriptReader"
    width: 900
    height: 560
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    property var playback: null
    // What the page's speaker handlers received.
    property var calls: []

    SignalSpy { id: focusChanges; signalName: "focusChangingChanged" }
    // What Tab goes on to past the transcript (the frames are made after it, so it comes first in the chain).
    Button { id: afterReader; text: "After"; y: -60 }

    readonly property var meeting: [
        {name: "Anna", colorIndex: 1, lines: ["Good morning, everyone.", " Let us start with the roadmap for the spring release."]},
        {name: "Ben", colorIndex: 2, lines: ["The first release is planned for March.", " We still need the design review before then."]},
        {name: "Ben", colorIndex: 2, continues: true, lines: ["I can take the budget review this week."]},
        {name: "Anna", colorIndex: 1, brief: true, lines: ["Sounds good."]},
        {name: "You", colorIndex: 0, pause: 125, lines: ["Back again.", " The budget is approved for the first half."]},
        {name: "Chris", unattributed: true, lines: ["Somebody spoke here without a known voice."]},
        {name: "Anna", colorIndex: 1, lines: ["Then we are done for today.", " Thank you all."]},
    ]

    Component {
        id: readerComponent
        Rectangle {
            property alias reader: reader
            width: testCase.width
            height: testCase.height
            color: Theme.appCanvas
            ReadingPlace { id: place }
            TranscriptFindModel { id: findModel }
            TranscriptReader {
                id: reader
                anchors.fill: parent
                readingPlace: place
                playback: testCase.playback
                isSeekable: true
                renameHandler: function(key, name) { testCase.calls.push("rename " + key + " " + name) }
                notYouHandler: function(key) { testCase.calls.push("notYou " + key) }
                correctHandler: function(lines, name) { testCase.calls.push("correct " + lines.length + " " + name) }
                suggestionsHandler: function(key) { return ["Bea Moreau", "Ben"] }
                header: Component {
                    Text { objectName: "title"; text: "Weekly planning"; font.pixelSize: 22; font.weight: Font.DemiBold; color: Theme.primary }
                }
                Component.onCompleted: reader.model.find = findModel
            }
        }
    }

    function make(paragraphs, width) {
        var frame = createTemporaryObject(readerComponent, testCase)
        frame.width = width || testCase.width
        readerFixtures.transcript(frame.reader.model, paragraphs)
        frames.drawn(frame)
        return frame
    }
    function list(frame) { return findChild(frame.reader, "paragraphs") }
    function row(frame, index) {
        var view = list(frame)
        view.positionViewAtIndex(index, ListView.Contain)
        return view.itemAtIndex(index)
    }
    function save(frame, name) {
        frames.drawn(frame)
        grabImage(frame).save(screenshotFolder + "/reader-" + name + ".png")
    }
    // Enough one-line paragraphs to scroll.
    function longMeeting(count) {
        var paragraphs = []
        for (var index = 0; index < count; ++index)
            paragraphs.push({name: index % 2 ? "Ben" : "Anna", colorIndex: index % 2 + 1,
                             lines: ["Line " + index + " of a long meeting that runs over more than one row of text."]})
        return paragraphs
    }
    function loadedPlayback() {
        var controller = playbackFixtures.playback(true)
        tryCompare(controller, "isLoaded", true)
        return controller
    }

    function init() {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        playback = null
        calls = []
    }

    function test_empty() {
        var frame = make([])
        compare(list(frame).count, 0)
        verify(findChild(frame.reader, "emptyState").visible)
        verify(findChild(frame.reader, "title").visible)
        compare(findChild(frame.reader, "title").text, "Weekly planning")
        save(frame, "empty")
    }

    function test_column_data() {
        return [
            {tag: "619: compact", width: 619, compact: true, x: 24, column: 571},
            {tag: "620: wide", width: 620, compact: false, x: 44, column: 532},
            {tag: "848: full column", width: 848, compact: false, x: 44, column: 760},
            {tag: "1100: centred", width: 1100, compact: false, x: 170, column: 760},
        ]
    }
    function test_column(data) {
        var frame = make(meeting, data.width)
        compare(frame.reader.isCompact, data.compact)
        var first = row(frame, 0)
        compare(first.x, data.x)
        compare(first.width, data.column)
        // Wide rows put their text right of the 128-point name column; compact ones under the name.
        var text = findChild(first, "paragraphText")
        compare(text.x, data.compact ? 0 : 148)
        if (data.width === 619 || data.width === 1100)
            save(frame, data.compact ? "compact" : "wide")
    }

    function test_sizes_data() {
        return [{tag: "10", size: 10, name: 12, time: 10.5}, {tag: "20", size: 20, name: 18.5, time: 16.5}]
    }
    function test_sizes(data) {
        var frame = make(meeting)
        frame.reader.textSize = data.size
        var first = row(frame, 0)
        compare(first.nameSize, data.name)
        compare(first.timeSize, data.time)
        // The name and the time stand on the text's first baseline.
        var text = findChild(first, "paragraphText")
        var name = findChild(first, "nameText")
        fuzzyCompare(name.mapToItem(first, 0, name.baselineOffset).y, text.mapToItem(first, 0, text.firstBaseline).y, 0.5)
    }

    function test_colours_data() {
        return [
            {tag: "absent", facts: {name: "Dana"}, palette: -1},
            {tag: "0", facts: {name: "Dana", colorIndex: 0}, palette: 0},
            {tag: "-1", facts: {name: "Dana", colorIndex: -1}, palette: 0},
            {tag: "8", facts: {name: "Dana", colorIndex: 8}, palette: 1},
        ]
    }
    function test_colours(data) {
        playback = loadedPlayback()
        var facts = data.facts
        facts.lines = ["A line to colour."]
        var frame = make([facts])
        var expected = data.palette < 0 ? Theme.secondary : Theme.speakerPalette[data.palette]
        var first = row(frame, 0)
        verify(Qt.colorEqual(findChild(first, "nameText").color, expected))
        playback.seek(1.2, false)
        tryCompare(first, "isCurrent", true)
        verify(Qt.colorEqual(findChild(first, "timeText").color, expected))
    }

    function test_rowKinds() {
        playback = loadedPlayback()
        var frame = make(meeting)
        // A brief row shows its time only when hovered (with the play symbol) or current (without it).
        var brief = row(frame, 3)
        compare(brief.layout, "brief")
        compare(findChild(brief, "time").opacity, 0)
        verify(Qt.colorEqual(brief.textColor, Theme.secondary))
        mouseMove(brief, 40, brief.height - 8)
        tryCompare(brief, "isHovering", true)
        compare(findChild(brief, "time").opacity, 1)
        compare(findChild(brief, "playSymbol").opacity, 1)
        save(frame, "brief-hovered")
        mouseMove(frame, 5, 5)
        tryCompare(brief, "isHovering", false)
        playback.seek(11.2, false)
        tryCompare(brief, "isCurrent", true)
        compare(findChild(brief, "time").opacity, 1)
        compare(findChild(brief, "playSymbol").opacity, 0)
        save(frame, "brief-current")

        // Wide continuing rows show the time and no name; compact ones neither.
        var continuing = row(frame, 2)
        verify(!findChild(continuing, "name").visible)
        verify(findChild(continuing, "time").visible)
        compare(continuing.topPadding, 8)
        frame.width = 600
        frames.drawn(frame)
        continuing = row(frame, 2)
        verify(!findChild(continuing, "time").visible)
        verify(!findChild(continuing, "name").visible)
        frame.width = testCase.width

        // A row after a pause: the mark 28 points down, the row 4 points below it.
        var paused = row(frame, 4)
        var mark = findChild(paused, "pauseMark")
        verify(mark.visible)
        compare(mark.y, 28)
        compare(findChild(paused, "content").y, 28 + mark.height + 4)
        compare(row(frame, 1).topPadding, 22)
        save(frame, "pause-mark")

        // An unattributed row shows no name.
        verify(!findChild(row(frame, 5), "name").visible)
    }

    function test_playingRowAndFocus() {
        playback = loadedPlayback()
        var frame = make(meeting)
        playback.seek(5.2, false) // the second paragraph's first line
        tryCompare(frame.reader.model, "currentParagraphIndex", 1)
        for (var index = 0; index < meeting.length; ++index)
            compare(row(frame, index).currentUtteranceID, index === 1 ? readerFixtures.lineOf(frame.reader.model, 1, 0) : "")
        // Into focus mode on the quick spring: the colours move while it runs and rest at focus mode's.
        focusChanges.target = frame.reader
        focusChanges.clear()
        playback.play()
        tryCompare(frame.reader.model, "isFocusing", true)
        tryCompare(frame.reader, "focusBlend", 1)
        tryCompare(frame.reader, "focusChanging", false)
        compare(focusChanges.count, 2, "the focus colours sprang")
        var current = row(frame, 1)
        verify(Qt.colorEqual(current.textColor, Theme.withOpacity(Theme.primary, 0.5)))
        verify(Qt.colorEqual(row(frame, 0).textColor, Theme.withOpacity(Theme.primary, 0.36)))
        // In focus mode the playing line stands out by its colour, unmarked.
        var text = findChild(current, "paragraphText")
        tryVerify(function() { return text.markRects().length === 0 })
        save(frame, "focus-mode")

        // With reduced motion they change at once.
        frame.reader.reduceMotion = true
        focusChanges.clear()
        playback.pause()
        tryCompare(frame.reader.model, "isFocusing", false)
        compare(frame.reader.focusBlend, 0)
        compare(focusChanges.count, 0)
        verify(Qt.colorEqual(row(frame, 0).textColor, Theme.primary))
        tryVerify(function() { return text.markRects().length > 0 }, 5000, "out of focus mode the playing line is marked")

        // On the way, the body is between its two colours and the playing line both drawn and marked.
        current.focusBlend = 0.5
        verify(Qt.colorEqual(current.textColor, current.mixed(Theme.primary, Theme.withOpacity(Theme.primary, 0.5), 0.5)))
        tryVerify(function() { return text.markRects().length > 0 })
    }

    // The soft top and hard bottom edges show only while rows lie beyond them.
    function test_scrollEdges() {
        var frame = make(longMeeting(28))
        var view = list(frame)
        var top = findChild(frame.reader, "topEdge")
        var bottom = findChild(frame.reader, "bottomEdge")
        view.contentY = view.originY - view.topMargin
        tryCompare(top, "opacity", 0)
        tryCompare(bottom, "opacity", 1)

        view.contentY = view.originY - view.topMargin + 300
        tryCompare(top, "opacity", 1)
        compare(bottom.opacity, 1)
        save(frame, "scroll-edges")

        // At the end (the list learns its height as it goes there).
        for (var attempt = 0; attempt < 10 && bottom.shows; ++attempt) {
            view.contentY = view.originY + view.contentHeight + view.bottomMargin - view.height
            frames.drawn(frame)
        }
        verify(!bottom.shows)
        tryCompare(bottom, "opacity", 0)
        compare(top.opacity, 1)
        save(frame, "scroll-edges-end")

        // Reduced motion: at once.
        frame.reader.reduceMotion = true
        view.contentY = view.originY - view.topMargin
        compare(top.opacity, 0)
        compare(bottom.opacity, 1)

        // A transcript that fits has neither.
        var fitting = make(meeting.slice(0, 2))
        tryCompare(findChild(fitting.reader, "topEdge"), "opacity", 0)
        tryCompare(findChild(fitting.reader, "bottomEdge"), "opacity", 0)
    }

    function test_playLinks() {
        playback = loadedPlayback()
        var frame = make(meeting)
        var third = row(frame, 2)
        var link = findChild(third, "playLink")
        verify(link.visible)
        compare(link.Accessible.name, "Play from " + third.timeText)
        // Paused: plays from the paragraph's first line.
        mouseClick(link)
        tryCompare(playback, "isPlaying", true)
        fuzzyCompare(playback.currentTime, 9, 0.01)
        // Playing: seeks without stopping.
        mouseClick(findChild(row(frame, 0), "playLink"))
        fuzzyCompare(playback.currentTime, 1, 0.01)
        verify(playback.isPlaying)
        playback.pause()
        // Other links go nowhere.
        verify(!frame.reader.model.playFrom("https://example.com/"))
        verify(!frame.reader.model.playFrom("corvanel-seek:00000000-0000-0000-0000-000000000000"))

        // Without playback the time is plain text.
        frame.reader.isSeekable = false
        verify(!findChild(row(frame, 2), "playLink").visible)
        verify(!findChild(row(frame, 2), "playSymbol").visible)
    }

    function test_findMarks() {
        var frame = make(meeting)
        readerFixtures.find(frame.reader.model, frame.reader.model.find, "budget", 0)
        var bar = findChild(frame.reader, "findBar")
        tryVerify(function() { return bar.visible })
        // The bar has its own room: the title starts below it, not under it.
        tryVerify(function() { return bar.y === 6 })
        list(frame).positionViewAtBeginning()
        var title = findChild(frame.reader, "title")
        tryVerify(function() { return title.mapToItem(frame.reader, 0, 0).y >= bar.y + bar.height },
                  5000, "the title lies under the find bar")
        verify(row(frame, 2).hasQuery)
        verify(row(frame, 4).hasQuery)
        verify(!row(frame, 0).hasQuery, "a row without matches gets no query")
        compare(row(frame, 0).selectedMatchID, "")
        compare(row(frame, 2).selectedMatchID, readerFixtures.lineOf(frame.reader.model, 2, 0))
        // The marks are placed once the text has been laid out again.
        tryVerify(function() { return findChild(row(frame, 2), "paragraphText").markRects().length > 0 })
        save(frame, "find-marks")

        // A name that matches is highlighted.
        readerFixtures.find(frame.reader.model, frame.reader.model.find, "Ben", 0)
        tryVerify(function() { return row(frame, 1).hasQuery })
        verify(findChild(row(frame, 1), "nameMatch").visible)
        verify(!findChild(row(frame, 0), "nameMatch").visible)
    }

    function test_readingPlaceAndFollowAlong() {
        playback = loadedPlayback()
        var frame = make(longMeeting(28))
        var view = list(frame)
        var place = frame.reader.readingPlace
        tryVerify(function() { return place.paragraphs.length > 0 })
        verify(place.isAtTop)
        compare(place.paragraphs[0], view.itemAtIndex(0).paragraphID)

        // The first row less than half on screen.
        var first = view.itemAtIndex(0)
        view.contentY = first.y + first.height * 0.6
        tryVerify(function() { return !place.isAtTop })
        view.contentY = view.originY - view.topMargin
        tryVerify(function() { return place.isAtTop })

        // Dragging while playing stops following and offers Follow Along; it brings following back.
        playback.play()
        tryCompare(frame.reader.model, "isPlaying", true)
        wait(500) // past the scroll to the first line
        var follow = findChild(frame.reader, "followAlong")
        verify(!follow.visible)
        mouseDrag(view, frame.reader.columnX + 100, view.height - 40, 0, -200, Qt.LeftButton, Qt.NoModifier, 30)
        tryCompare(frame.reader.model, "followsPlayback", false)
        tryVerify(function() { return follow.visible && follow.opacity === 1 })
        save(frame, "follow-along")
        // The drag's flick is the user's scrolling too: Follow Along is taken once it has settled, or the
        // flick's last frames would stop following again.
        tryVerify(function() { return !view.moving })
        mouseClick(follow)
        tryCompare(frame.reader.model, "followsPlayback", true)
        tryVerify(function() { return !follow.visible })
        playback.pause()

        // Dragging while paused does not.
        mouseDrag(view, frame.reader.columnX + 100, view.height - 40, 0, -200, Qt.LeftButton, Qt.NoModifier, 30)
        wait(100)
        verify(frame.reader.model.followsPlayback)
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }
    function opened(target) {
        tryVerify(function() { return target.popover !== null && target.popover.opened })
        tryCompare(target.popover.form.field, "activeFocus", true)
        return target.popover.form
    }
    function shown(item, name) {
        var child = findChild(item, name)
        return child !== null && child.visible
    }

    function test_plainNameWithoutRenaming() {
        var frame = make(meeting)
        var first = row(frame, 0)
        verify(!first.hasRename)
        verify(!findChild(first, "nameButton").visible)
        var name = findChild(first, "nameText")
        mouseMove(name, 5, name.height / 2)
        wait(50)
        verify(!first.isHoveringName)
        verify(!findChild(first, "nameUnderline").visible)
        first.Accessible.pressAction()
        verify(!first.isRenaming)
        compare(first.popover, null)
    }

    function test_renameFromParagraph() {
        failOnWarning(/polish\(\) inside updatePolish/)
        var frame = make(meeting)
        frame.reader.canRenameSpeakers = true
        var first = row(frame, 0)
        tryVerify(function() { return first.hasRename })
        var button = findChild(first, "nameButton")
        verify(button.visible)
        compare(button.focusPolicy, Qt.NoFocus)

        // Hovered: underlined in the speaker's colour, with its help.
        mouseMove(button, button.width / 2, button.height / 2)
        tryCompare(first, "isHoveringName", true)
        var underline = findChild(first, "nameUnderline")
        verify(underline.visible)
        verify(Qt.colorEqual(underline.color, Theme.withOpacity(first.speakerColor, 0.5)))
        compare(button.ToolTip.text, "Rename Anna")
        tryVerify(function() { return button.ToolTip.toolTip.opened })
        save(frame, "name-hovered")

        // The form under the name: the turn can be corrected, so both scopes, starting at the whole meeting
        // for a speaker without a name of its own.
        mouseClick(button)
        var form = opened(first)
        verify(first.isRenaming)
        compare(form.width, 300)
        compare(form.field.text, "Anna")
        verify(shown(form, "scopePicker"))
        compare(form.rules.scope, "meeting")
        verify(shown(form, "suggestion_Bea Moreau"))
        compare(findChild(form, "caption").text, "Everything this speaker said in this meeting takes this name, and Corvanel learns their voice by it. Another speaker’s name merges the two.")
        mouseMove(frame, 5, 5)
        verify(underline.visible, "the name stays underlined while the form is open")

        // The one paragraph: its speaker turn goes to the typed name.
        mouseClick(findChild(form, "scope_paragraph"))
        compare(findChild(form, "caption").text, "Only this paragraph becomes theirs. The rest stays as it is.")
        save(frame, "rename-paragraph")
        form.field.selectAll()
        typeText("Dana")
        keyClick(Qt.Key_Return)
        tryCompare(first, "isRenaming", false)
        compare(calls, ["correct 2 Dana"])
        verify(!underline.visible)

        // The accessibility action opens the same form; the whole meeting renames the speaker.
        calls = []
        first.Accessible.pressAction()
        form = opened(first)
        compare(form.rules.scope, "meeting")
        form.field.selectAll()
        typeText("Dana")
        keyClick(Qt.Key_Return)
        tryCompare(first, "isRenaming", false)
        compare(calls, ["rename name:Anna Dana"])

        // Escape leaves without a call.
        calls = []
        mouseClick(button)
        form = opened(first)
        keyClick(Qt.Key_Escape)
        tryCompare(first, "isRenaming", false)
        compare(calls, [])
    }

    // What the form starts from, by the paragraph's speaker; rows without a name open nothing.
    function test_renameForm_data() {
        return [
            {tag: "unnamed speaker", row: 1, width: 300, name: "Ben", scope: "meeting", suggestions: true},
            {tag: "named speaker", row: 1, named: true, width: 300, name: "Ben", scope: "paragraph", suggestions: true},
            {tag: "room recording", row: 1, room: true, width: 300, name: "Ben", scope: "meeting", suggestions: true,
             thisIsMe: true},
            {tag: "your voice", row: 4, yourName: "Sam", width: 260, name: "Sam", title: "Your Name"},
            {tag: "your voice, no name", row: 4, width: 260, name: "", title: "Your Name"},
            {tag: "your voice, room", row: 4, room: true, yourName: "Sam", width: 260, name: "Sam",
             title: "Your Name", notMe: true},
            {tag: "last row, no room below", row: 6, width: 300, name: "Anna", scope: "meeting", suggestions: true,
             above: true},
            {tag: "continuing row", row: 2, opens: false},
            {tag: "unattributed row", row: 5, opens: false},
        ]
    }
    function test_renameForm(data) {
        failOnWarning(/polish\(\) inside updatePolish/)
        var paragraphs = JSON.parse(JSON.stringify(meeting))
        if (data.named)
            paragraphs[data.row].named = true
        var frame = make(paragraphs)
        frame.reader.isRoomRecording = data.room === true
        if (data.yourName !== undefined)
            frame.reader.yourName = data.yourName
        frame.reader.canRenameSpeakers = true
        var target = row(frame, data.row)
        tryVerify(function() { return target.hasRename })
        target.Accessible.pressAction()
        if (data.opens === false) {
            verify(!target.isRenaming)
            compare(target.popover, null)
            return
        }
        var form = opened(target)
        compare(form.width, data.width)
        compare(findChild(form, "title").text, data.title || "Rename Speaker")
        compare(form.field.text, data.name)
        compare(shown(form, "scopePicker"), data.width === 300)
        if (data.scope)
            compare(form.rules.scope, data.scope)
        compare(shown(form, "suggestion_Bea Moreau"), data.suggestions === true)
        compare(shown(form, "thisIsMe"), data.thisIsMe === true)
        compare(shown(form, "notMe"), data.notMe === true)
        // The whole form in the window, its arrow on the name: below it, or above where the window ends.
        var popover = target.popover
        compare(popover.opensAbove, data.above === true)
        var nameItem = findChild(target, "name")
        var frameTop = popover.contentItem.mapToItem(frame, 0, 0).y - popover.topPadding
        var frameBottom = frameTop + popover.height
        verify(frameTop >= 0 && frameBottom <= frame.height, frameTop + "..." + frameBottom)
        if (popover.opensAbove)
            fuzzyCompare(frameBottom, nameItem.mapToItem(frame, 0, 0).y - 2, 1)
        else
            fuzzyCompare(frameTop, nameItem.mapToItem(frame, 0, nameItem.height).y + 2, 1)
        if (data.above)
            save(frame, "rename-above")
        if (data.tag === "named speaker")
            save(frame, "rename-named")
        if (data.notMe) {
            save(frame, "rename-your-voice")
            mouseClick(findChild(form, "notMe"))
            tryCompare(target, "isRenaming", false)
            compare(calls, ["notYou name:You"])
        }
    }

    function test_aLongNameTakesASecondLineInItsColumn() {
        var frame = make([
            {name: "Benjamin Adeyemi-Okafor", colorIndex: 3, lines: ["The vendor sent the revised quote this morning."]},
            {name: "Anna", colorIndex: 1, lines: ["Good, then we can sign it this week."]},
        ])
        var name = findChild(row(frame, 0), "nameText")
        verify(name.width <= 128)
        compare(name.lineCount, 2)
        verify(!name.truncated, "the whole name shows")
        compare(findChild(row(frame, 1), "nameText").lineCount, 1)
        save(frame, "long-speaker-name")
    }

    Component {
        id: growingReaderComponent
        Rectangle {
            property alias reader: reader
            property real extra: 0
            width: testCase.width
            height: testCase.height
            TranscriptReader {
                id: reader
                anchors.fill: parent
                header: Component {
                    Column {
                        Text { objectName: "title"; text: "Weekly planning"; font.pixelSize: 22 }
                        // What fills in after the page opened: the speakers, a title that wraps.
                        Item { width: 10; height: reader.parent.extra }
                    }
                }
            }
        }
    }

    function test_thePageOpensAtItsTopWhileItsHeaderGrows() {
        var frame = createTemporaryObject(growingReaderComponent, testCase)
        readerFixtures.transcript(frame.reader.model, longMeeting(28))
        frames.drawn(frame)
        var view = list(frame)
        var title = findChild(frame.reader, "title")
        for (var grown = 40; grown <= 160; grown += 60) {
            frame.extra = grown
            frames.drawn(frame)
            compare(view.contentY, view.originY - view.topMargin, "grown by " + grown)
            verify(title.mapToItem(frame, 0, 0).y >= 0, "the title is in sight")
        }

        // Once the user has scrolled, growth leaves the place alone.
        mouseDrag(view, view.width / 2, view.height - 40, 0, -200)
        tryVerify(function() { return !view.moving })
        var scrolled = view.contentY
        verify(scrolled > view.originY - view.topMargin)
        frame.extra = 220
        frames.drawn(frame)
        verify(view.contentY !== view.originY - view.topMargin)
    }

    // The transcript by keyboard and screen reader: Tab stops once, at the text of the first paragraph on
    // screen; the arrows carry the caret from paragraph to paragraph and Shift with them selects; Ctrl+A and
    // Ctrl+C copy the whole transcript. Each text is a read-only text element named for its speaker.
    function test_theTranscriptByKeyboard() {
        var frame = make(meeting)
        var model = frame.reader.model
        function edit(index) { return findChild(row(frame, index), "paragraphEdit") }
        function focused() { return testCase.Window.activeFocusItem }

        afterReader.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        compare(focused(), edit(0), "Tab reaches the transcript")
        keyClick(Qt.Key_Tab)
        compare(focused(), afterReader, "one stop, however many paragraphs")
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        compare(focused(), edit(0), "Shift+Tab comes back to it")
        compare(edit(0).Accessible.role, Accessible.EditableText)
        compare(edit(0).Accessible.name, "Anna")
        compare(edit(1).Accessible.name, "Ben")
        compare(edit(1).text, meeting[1].lines.join(""))

        // Down past the last line goes on into the next paragraph at its start; Left at a start goes back
        // to the end of the one before.
        for (var press = 0; press < 4 && focused() === edit(0); ++press)
            keyClick(Qt.Key_Down)
        compare(focused(), edit(1))
        compare(edit(1).cursorPosition, 0)
        keyClick(Qt.Key_Left)
        compare(focused(), edit(0))
        compare(edit(0).cursorPosition, edit(0).length)
        keyClick(Qt.Key_Right)
        compare(focused(), edit(1))
        keyClick(Qt.Key_Right, Qt.ShiftModifier)
        keyClick(Qt.Key_Right, Qt.ShiftModifier)
        tryCompare(model.selection, "isEmpty", false)
        compare(model.selection.text(), "Th")
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        keyClick(Qt.Key_Tab)
        compare(focused(), edit(1), "Tab comes back where the caret was")

        readerFixtures.setClipboard("")
        playbackFixtures.key(testCase.Window.window, Qt.Key_A, Qt.ControlModifier)
        playbackFixtures.key(testCase.Window.window, Qt.Key_C, Qt.ControlModifier)
        var copied = readerFixtures.clipboard().split("\n")
        compare(copied.length, meeting.length)
        verify(copied[0].indexOf("Good morning, everyone.") >= 0, copied[0])
    }

    // A paragraph that takes the keys out of sight comes into view.
    function test_theParagraphWithTheKeysComesIntoView() {
        var frame = make(longMeeting(60))
        var view = list(frame)
        var first = findChild(row(frame, 0), "paragraphEdit")
        view.positionViewAtBeginning()
        first.forceActiveFocus(Qt.TabFocusReason)
        // Down past every line of twenty paragraphs: the list follows the caret.
        for (var press = 0; press < 80; ++press)
            keyClick(Qt.Key_Down)
        var holder = testCase.Window.activeFocusItem
        verify(holder.objectName === "paragraphEdit")
        var top = holder.mapToItem(view, 0, 0).y
        verify(top >= 0 && top + holder.height <= view.height, "at " + top + " in a list " + view.height + " high")
        verify(view.contentY > 0)
    }
}
