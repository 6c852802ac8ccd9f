import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "LiveRecordingView"
    width: 900
    height: 640
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    property string captionsState: "ready"
    property int lines: 0

    // The detail column as the page uses it; the transcript is the real model over captions the test writes.
    Component {
        id: sessionComponent
        QtObject {
            property var made: null
            property QtObject liveHeader: FakeLiveHeader {}
            function transcriptTextSize() { return 14.5 }
            function makeLiveTranscript(page) {
                made = liveFixtures.transcript(page, testCase.captionsState, testCase.lines)
                return made
            }
        }
    }
    Component {
        id: pageComponent
        Rectangle {
            property alias page: page
            property alias session: page.session
            width: testCase.width
            height: testCase.height
            color: Theme.appCanvas
            LiveRecordingView {
                id: page
                anchors.fill: parent
            }
        }
    }

    function cleanup() { Theme.dark = false }

    function makePage(state, lines, width) {
        captionsState = state
        testCase.lines = lines
        var session = createTemporaryObject(sessionComponent, testCase)
        var sheet = createTemporaryObject(pageComponent, testCase, {session: session})
        if (width)
            sheet.width = width
        return sheet
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function atEnd(view) {
        return view.follow.followsLive && view.follow.distanceToEnd < 0.5
    }

    function test_placeholders_data() {
        return [{tag: "listening", state: "ready", title: "Listening…", symbol: "captions.bubble",
                 message: "Speech appears here as people talk."},
                {tag: "preparing", state: "preparing", title: "Listening…", symbol: "captions.bubble",
                 message: "Live captions appear here in a moment."},
                {tag: "unavailable", state: "unavailable", title: "Recording continues", symbol: "waveform",
                 message: "The full transcript is written when you stop."}]
    }

    function test_placeholders(data) {
        var sheet = makePage(data.state, 0)
        var view = sheet.page.transcriptView
        var placeholder = findChild(view, "placeholder")
        verify(placeholder.visible)
        compare(findChild(view, "placeholderTitle").text, data.title)
        compare(findChild(view, "placeholderSymbol").name, data.symbol)
        compare(findChild(view, "placeholderMessage").text, data.message)
        verify(placeholder.height >= 220)
        shot(sheet, "live-recording-placeholder-" + data.tag)
    }

    function test_paragraphsFollowTheEnd() {
        var sheet = makePage("ready", 14)
        var view = sheet.page.transcriptView
        tryCompare(view.list, "count", 14)
        verify(!findChild(view, "placeholder").visible)
        tryVerify(function() { return atEnd(view) })
        // The column is at most 760 wide, centred.
        var row = view.list.itemAtIndex(13)
        compare(row.width, 760)
        compare(row.x, 70)
        compare(row.name, "Ann")

        // New lines and words still being heard keep the end in sight.
        tryCompare(view.follow, "isShown", true)
        liveFixtures.say(sheet.session.made)
        tryCompare(view.list, "count", 15)
        liveFixtures.hear(sheet.session.made, "And one more thing before we")
        tryCompare(view.list, "count", 16)
        tryVerify(function() { return atEnd(view) })
        // The row is made once the list has laid out up to it.
        tryVerify(function() { return view.list.itemAtIndex(15) !== null })
        var heard = view.list.itemAtIndex(15)
        compare(heard.parts.length, 1)
        verify(!heard.parts[0].isSettled)
        // The glide and the new words' fade come to rest before the picture.
        tryVerify(function() { return !view.follow.isGliding && !findChild(heard, "fade").running })
        shot(sheet, "live-recording-paragraphs")
        Theme.dark = true
        shot(sheet, "live-recording-paragraphs-dark")
    }

    SignalSpy {
        id: followSpy
        signalName: "followsLiveChanged"
    }

    // Nobody scrolls: lines that come faster than the list lays them out, then words heard one after another
    // while the last ones still glide in, move the list's rows and its origin about, and the view must still
    // be at the end after them.
    function test_manyLinesAndHeardWordsKeepFollowingWithNobodyScrolling() {
        var sheet = makePage("ready", 30)
        var view = sheet.page.transcriptView
        tryCompare(view.list, "count", 30)
        tryCompare(view.follow, "isShown", true)
        tryVerify(function() { return atEnd(view) })
        followSpy.target = view.follow
        followSpy.clear()

        // Three lines a frame.
        for (var line = 0; line < 150; ++line) {
            liveFixtures.say(sheet.session.made)
            if (line % 3)
                wait(0)
            else
                frames.drawn(view.list)
        }
        tryCompare(view.list, "count", 180)
        var words = "So the next thing we should look at is the budget for the spring release and who owns it"
        function lastText() {
            var row = view.list.itemAtIndex(view.list.count - 1)
            return row === null ? "" : row.parts.map(function(part) { return part.text }).join("")
        }
        // Each step once the list has laid out its words and drawn them.
        for (var step = 1; step <= 15; ++step) {
            var heard = words.slice(0, step * 6).trim()
            liveFixtures.hear(sheet.session.made, heard)
            tryVerify(function() { return lastText().indexOf(heard) >= 0 }, 5000, "heard: " + heard)
            frames.drawn(view.list)
        }
        liveFixtures.say(sheet.session.made)
        tryVerify(function() { return atEnd(view) })
        compare(followSpy.count, 0)
    }

    function test_compact_data() {
        return [{tag: "619", width: 619, padding: 24}, {tag: "620", width: 620, padding: 44}]
    }

    function test_compact(data) {
        var sheet = makePage("ready", 6, data.width)
        var view = sheet.page.transcriptView
        compare(sheet.page.isCompact, data.width < 620)
        tryCompare(view.list, "count", 6)
        var row = view.list.itemAtIndex(0)
        compare(row.x, data.padding)
        compare(row.width, data.width - 2 * data.padding)
        compare(row.isCompact, data.width < 620)
        if (data.width < 620)
            shot(sheet, "live-recording-compact")
    }

    function test_jumpToLive() {
        var sheet = makePage("ready", 30)
        var view = sheet.page.transcriptView
        var jump = findChild(view, "jumpToLive")
        tryCompare(view.list, "count", 30)
        tryVerify(function() { return atEnd(view) })
        verify(!jump.visible)
        tryCompare(view.follow, "isShown", true)

        // The reader drags the text down, away from the end.
        mouseDrag(view.list, view.list.width / 2, 100, 0, 300)
        tryCompare(view.follow, "followsLive", false)
        tryCompare(jump, "opacity", 1)
        compare(jump.text, "Jump to Live")
        // Lines that arrive meanwhile leave the reader where they are.
        liveFixtures.say(sheet.session.made)
        tryCompare(view.list, "count", 31)
        wait(300)
        verify(!view.follow.followsLive)
        verify(view.follow.distanceToEnd > 100)
        shot(sheet, "live-recording-jump-to-live")

        mouseClick(jump)
        verify(view.follow.followsLive)
        tryVerify(function() { return atEnd(view) })
        tryCompare(jump, "visible", false)
    }

    Component {
        id: controllerComponent
        QtObject {
            property bool isWanted: false
            property bool obeys: true
            property var places: []
            function toggleWanted(place) {
                places = places.concat([place])
                if (obeys)
                    isWanted = !isWanted
            }
        }
    }
    Component {
        id: toggleComponent
        FloatingCaptionsToggle {}
    }

    function test_floatingCaptionsToggle() {
        var none = createTemporaryObject(toggleComponent, testCase, {floating: null})
        verify(!none.visible)

        var controller = createTemporaryObject(controllerComponent, testCase)
        var toggle = createTemporaryObject(toggleComponent, testCase, {floating: controller})
        verify(toggle.visible)
        compare(toggle.text, "Floating Captions")
        verify(!toggle.checked)
        mouseClick(toggle)
        compare(controller.places, ["the recording's page"])
        verify(toggle.checked)
        controller.isWanted = false // turned off elsewhere: the card's close button
        verify(!toggle.checked)

        // A controller that keeps its answer keeps the switch where it was.
        controller.obeys = false
        mouseClick(toggle)
        compare(controller.places.length, 2)
        verify(!toggle.checked)
    }
}
