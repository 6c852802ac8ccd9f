import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "FloatingCaptions"
    width: 520
    height: 420
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: modelComponent; FakeFloatingModel {} }
    Component { id: sessionComponent; FakeFloatingSession {} }
    Component { id: historyComponent; LevelHistory {} }
    Component {
        id: rootComponent
        Item {
            property alias view: root
            property bool mirrored: false
            width: 500
            height: 400
            LayoutMirroring.enabled: mirrored
            LayoutMirroring.childrenInherit: true
            Rectangle { anchors.fill: parent; color: "#7a8a9c" }
            FloatingCaptionsRoot {
                id: root
                anchors.fill: parent
                model: parent.model
                session: parent.session
                panel: parent.panel
            }
            property var model
            property var session
            property var panel: null
        }
    }
    // Stands in for the floating panel, which the window manager moves.
    Component {
        id: panelComponent
        QtObject {
            property var drags: []
            property int ends: 0
            function startDrag(point) { drags = drags.concat([point]) }
            function endDrag() { ++ends }
        }
    }

    // The views go before the model and session they read, so none of them reads a destroyed one.
    property var holders: []
    function cleanup() {
        for (var i = 0; i < holders.length; ++i)
            holders[i].destroy()
        holders = []
    }

    function make(modelProperties, sessionProperties, frame) {
        var model = createTemporaryObject(modelComponent, testCase, modelProperties || {})
        var session = createTemporaryObject(sessionComponent, testCase, sessionProperties || {})
        var history = createTemporaryObject(historyComponent, testCase)
        for (var i = 0; i < 80; ++i)
            history.record(0.05 + 0.3 * Math.abs(Math.sin(i / 5)), 0.2 * Math.abs(Math.cos(i / 7)), false)
        session.levelHistory = history
        var holder = createTemporaryObject(rootComponent, testCase, Object.assign({model: model, session: session}, frame || {}))
        holders.push(holder)
        return {model: model, session: session, holder: holder, view: holder.view,
                content: findChild(holder.view, "content")}
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function stageView(t, name) {
        // The stage views sit in their swap items, which fade them in after a moment.
        var view = findChild(t.content, name)
        tryVerify(function() { return view.parent.parent.opacity === 1 })
        return view
    }

    function test_anchorsKeepTheContentToTheNearestEdge_data() {
        return [
            {tag: "right middle", anchor: Qt.point(1, 0.5), mirrored: false, x: 108, y: 44},
            {tag: "right middle, right to left", anchor: Qt.point(1, 0.5), mirrored: true, x: 108, y: 44},
            {tag: "bottom left", anchor: Qt.point(0, 0), mirrored: false, x: 0, y: 88},
            {tag: "top centre", anchor: Qt.point(0.5, 1), mirrored: false, x: 54, y: 0},
            {tag: "a quarter across centres", anchor: Qt.point(0.25, 0.5), mirrored: false, x: 54, y: 44},
        ]
    }
    function test_anchorsKeepTheContentToTheNearestEdge(data) {
        var t = make({anchor: data.anchor}, {}, {mirrored: data.mirrored})
        compare(t.content.width, 392)
        compare(t.content.x, data.x)
        compare(t.content.y, data.y)
    }

    function test_cornersMakeTheSeedACircleAndThePillsCapsules_data() {
        return [
            {tag: "seed", stage: "seed", size: Qt.size(34, 34), radius: 17},
            {tag: "card", stage: "card", size: Qt.size(360, 280), radius: 26},
            {tag: "pill", stage: "pill", size: Qt.size(120, 34), radius: 17},
            {tag: "saving", stage: "saving", size: Qt.size(96, 34), radius: 17},
        ]
    }
    function test_cornersMakeTheSeedACircleAndThePillsCapsules(data) {
        var t = make({stage: data.stage, size: data.size})
        compare(t.content.cornerRadius, data.radius)
        compare(findChild(t.content, "glass").width, data.size.width)
        if (data.stage === "seed")
            verify(findChild(t.content, "seed").visible)
    }

    function test_theCardShowsItsControlsOnlyUnderThePointer() {
        var transcript = liveFixtures.transcript(testCase, "ready", 3, "floating")
        liveFixtures.hear(transcript, "and the signups are up by a fifth")
        var t = make({}, {transcript: transcript})
        var card = stageView(t, "card")
        // Each paragraph under its speaker's name, as on the recording page, and read out as text.
        var live = findChild(card, "liveTranscript")
        tryVerify(function() { return live.list.count >= 3 })
        var named = []
        for (var row = 0; row < live.list.count; ++row) {
            var paragraph = live.list.itemAtIndex(row)
            verify(paragraph, "row " + row)
            compare(paragraph.style, "floating")
            compare(paragraph.Accessible.role, Accessible.StaticText)
            verify(paragraph.Accessible.description.length > 0, "row " + row + " has its words")
            if (paragraph.showsName)
                named.push(paragraph.name)
        }
        verify(named.indexOf("You") >= 0 && named.indexOf("Ann") >= 0, named.join(", "))
        var controls = findChild(card, "controls")
        compare(controls.opacity, 0)
        compare(findChild(card, "arrow").opacity, 0)
        compare(findChild(card, "placeholder").visible, false)
        shot(t.holder, "floating-card")
        t.model.isHovered = true
        tryCompare(controls, "opacity", 1)
        tryCompare(findChild(card, "arrow"), "opacity", 1)
        shot(t.holder, "floating-card-hovered")

        var presses = [["collapse", "collapse"], ["close", "close"], ["pause", "togglePause"], ["stop", "stop"],
                       ["title", "open"]]
        for (var i = 0; i < presses.length; ++i) {
            mouseClick(findChild(card, presses[i][0]))
            compare(t.model.timesCalled(presses[i][1]), 1, presses[i][0])
        }
        compare(findChild(card, "stop").text, "Stop Recording")
        compare(findChild(card, "pause").text, "Pause Recording")
    }

    // The whole card moves the panel: a drag over the transcript's rows as well as over the header, while
    // the wheel still scrolls the transcript.
    function test_aDragAnywhereOnTheCardMovesThePanelAndTheWheelStillScrolls() {
        var transcript = liveFixtures.transcript(testCase, "ready", 30, "floating")
        var panel = createTemporaryObject(panelComponent, testCase)
        var t = make({}, {transcript: transcript}, {panel: panel})
        var card = stageView(t, "card")
        var live = findChild(card, "liveTranscript")
        tryVerify(function() { return live.list.count > 5 && live.list.contentHeight > live.list.height })
        tryVerify(function() { return live.follow.followsLive })
        var places = [{name: "rows", x: 180, y: 180}, {name: "header", x: 260, y: 20}]
        for (var i = 0; i < places.length; ++i) {
            var at = places[i]
            var contentY = live.list.contentY
            mousePress(card, at.x, at.y)
            mouseMove(card, at.x - 10, at.y - 5)
            mouseMove(card, at.x - 40, at.y - 20)
            mouseRelease(card, at.x - 40, at.y - 20)
            compare(panel.drags.length, i + 1, at.name)
            compare(panel.ends, i + 1, at.name)
            var pressed = card.mapToItem(null, at.x, at.y)
            compare(panel.drags[i].x, pressed.x, at.name)
            compare(panel.drags[i].y, pressed.y, at.name)
            compare(live.list.contentY, contentY, at.name + ": the list stays put")
        }
        mouseWheel(card, 180, 180, 0, 240)
        tryVerify(function() { return !live.follow.followsLive }, 5000, "the wheel scrolled away from the end")
        var jump = findChild(card, "jumpToLive")
        tryCompare(jump, "opacity", 1)
        mouseClick(jump)
        tryVerify(function() { return live.follow.followsLive })
        compare(panel.drags.length, 2, "a click is no drag")
    }

    function test_theCardFollowsTheReadingSizeAndSaysWhatToExpectBeforeSpeech() {
        var t = make({}, {textSize: 16})
        var card = stageView(t, "card")
        var placeholder = findChild(card, "placeholder")
        verify(placeholder.visible)
        compare(placeholder.children[0].text, "Listening…")
        compare(placeholder.children[0].font.pixelSize, 16)
        t.session.textSize = 12
        compare(placeholder.children[1].font.pixelSize, 12)
    }

    function test_pausedMutedAndTitles() {
        var t = make({}, {isPaused: true, pausedAt: new Date(Date.now() - 60000), showsMuted: true,
                          meetingTitle: "A very long meeting title that goes on and on past the header's room"})
        var card = stageView(t, "card")
        var pause = findChild(card, "pause")
        compare(pause.systemImage, "play.fill")
        compare(pause.text, "Resume Recording")
        compare(findChild(card, "time").color, Theme.secondary)
        compare(findChild(card, "recordingState").Accessible.name, "Paused")
        verify(findChild(card, "muted").visible)
        var title = findChild(card, "title")
        verify(title.visible)
        verify(title.width < 200)
        t.session.isChangingPause = true
        verify(!pause.enabled)
        t.session.showsMuted = false
        tryCompare(findChild(card, "muted"), "visible", false)
        t.session.meetingTitle = ""
        verify(!title.visible)
    }

    function test_thePillExpandsOnAClickAndReadsAsAButton() {
        var t = make({stage: "pill", size: Qt.size(124, 34), anchor: Qt.point(1, 0.5)})
        var pill = stageView(t, "pill")
        compare(pill.Accessible.role, Accessible.Button)
        compare(pill.Accessible.name, "Recording")
        verify(/^12:3\d$/.test(pill.Accessible.description), pill.Accessible.description)
        compare(findChild(pill, "waveform").opacity, 1)
        shot(t.holder, "floating-pill")
        mouseClick(pill)
        compare(t.model.timesCalled("expand"), 1)

        t.session.isPaused = true
        t.session.pausedAt = new Date(Date.now() - 1000)
        compare(pill.Accessible.name, "Paused")
        compare(findChild(pill, "waveform").opacity, 0.4)
        shot(t.holder, "floating-pill-paused")

        // Without a start the pill shows the fallback time.
        t.session.recordingStart = new Date(NaN)
        compare(findChild(pill, "time").text, "0:00")
    }

    function test_theSeedAndTheSavingPill() {
        var t = make({stage: "seed", size: Qt.size(34, 34)})
        shot(t.holder, "floating-seed")
        t.model.stage = "saving"
        t.model.size = Qt.size(96, 34)
        var saving = stageView(t, "saving")
        verify(saving.visible)
        shot(t.holder, "floating-saving")
    }

    Component { id: measureComponent; FloatingCaptionsMeasure {} }
    function test_measuringViewsGiveThePillsTheirSizes() {
        var pill = createTemporaryObject(measureComponent, testCase, {stage: "pill"})
        var saving = createTemporaryObject(measureComponent, testCase, {stage: "saving"})
        compare(pill.implicitHeight, 34)
        compare(saving.implicitHeight, 34)
        verify(pill.implicitWidth > 13 + 7 + 8 + 36 + 8 + 40 + 14 - 1)
        verify(saving.implicitWidth > 28)
    }
}
