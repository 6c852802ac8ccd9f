import QtQuick
import QtTest
import Corvanel
import "../Support"

// The player bar, its speaker timeline and the timeline's layers, over a controller of a fake 60-second
// file and a meeting where Anna speaks 0–20 s, Ben 25–40 s and someone without a summary 45–50 s.
TestCase {
    id: testCase
    name: "PlayerBar"
    width: 760
    height: 400
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    // The page behind the bar, in the appearance in force.
    Rectangle { anchors.fill: parent; color: Theme.appCanvas }

    Component { id: barComponent; PlayerBar { width: 760; height: 80 } }
    Component { id: spyComponent; SignalSpy {} }
    Component {
        id: mirroredComponent
        PlayerBar { width: 760; height: 80; LayoutMirroring.enabled: true; LayoutMirroring.childrenInherit: true }
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function cleanup() {
        Theme.dark = false
        playbackFixtures.setLocale("en_US")
    }

    // A bar over a controller of the fake file: loaded unless `loaded` is false; with the meeting's spans
    // unless `spans` is false.
    function makeBar(options) {
        options = options || {}
        var playback = playbackFixtures.playback(options.loaded !== false)
        if (options.loaded !== false)
            tryCompare(playback, "isLoaded", true)
        var model = playbackFixtures.playerBar(playback, options.spans !== false, options.duration || 125)
        var bar = createTemporaryObject(options.mirrored ? mirroredComponent : barComponent, testCase,
                                        {model: model, y: options.y || 0})
        // Each test starts at the normal speed; the fixture's defaults keep the last one stored.
        playback.rate = 1
        frames.drawn(bar)
        return bar
    }

    function part(bar, name) { return findChild(bar, name) }
    function timelineOf(bar) { return part(bar, "timeline").item }
    function xAt(timeline, seconds) { return timeline.width * seconds / timeline.duration }

    function test_withoutAPresentation() {
        var bar = makeBar({spans: false, loaded: false, duration: 125})
        verify(part(bar, "startTime").visible)
        compare(part(bar, "startTime").text, "00:00")
        verify(part(bar, "flatTrack").visible)
        compare(part(bar, "flatTrack").height, 4)
        compare(part(bar, "timeline").active, false)
        compare(part(bar, "remaining").text, "-02:05")
        shot(bar, "player-bar-no-presentation")
    }

    function test_remainingTime() {
        var bar = makeBar({loaded: false, duration: 125})
        compare(part(bar, "remaining").text, "-02:05")
        var loaded = makeBar({duration: 30})
        // Loaded: from the file's 60 seconds, not the recorded 30.
        compare(part(loaded, "remaining").text, "-01:00")
        loaded.playback.seek(59.99, false)
        compare(part(loaded, "remaining").text, "-00:00")
    }

    function test_skipsNearTheEnds() {
        var bar = makeBar()
        var reveals = bar.playback.revealRequest
        playbackFixtures.setPlayerTime(5)
        mouseClick(part(bar, "back"))
        compare(bar.playback.currentTime, 0)
        playbackFixtures.setPlayerTime(55)
        mouseClick(part(bar, "forward"))
        fuzzyCompare(bar.playback.currentTime, 59.95, 1e-9)
        compare(bar.playback.revealRequest, reveals + 2)
    }

    function test_rateLabels() {
        var bar = makeBar()
        var label = part(bar, "speedLabel")
        compare(label.text, "1×")
        bar.playback.rate = 1.5
        compare(label.text, "1.5×")
        bar.playback.rate = 0.75
        compare(label.text, "0.75×")
        bar.playback.rate = 1.5
        playbackFixtures.setLocale("de_DE")
        compare(label.text, "1,5×")
    }

    function test_speedMenu() {
        var bar = makeBar({y: 300})
        bar.playback.rate = 1.25
        var menu = part(bar, "speedMenu")
        mouseClick(part(bar, "speed"))
        tryCompare(menu, "opened", true)
        compare(menu.count, 6)
        var labels = []
        for (var i = 0; i < menu.count; ++i)
            labels.push(menu.itemAt(i).text)
        compare(labels, ["0.75×", "1×", "1.25×", "1.5×", "1.75×", "2×"])
        verify(menu.itemAt(2).checked)
        verify(!menu.itemAt(1).checked)
        shot(bar.Window.contentItem, "player-bar-speed-menu")
        // Picking the rate in force writes it again, and it stays checked.
        var writes = playbackFixtures.rateWrites()
        menu.itemAt(2).triggered()
        compare(bar.playback.rate, 1.25)
        verify(playbackFixtures.rateWrites() > writes)
        verify(menu.itemAt(2).checked)
        menu.itemAt(3).triggered()
        compare(bar.playback.rate, 1.5)
        verify(menu.itemAt(3).checked)
        verify(!menu.itemAt(2).checked)
        menu.close()
    }

    function test_clickSeeksWithAReveal() {
        var bar = makeBar()
        var timeline = timelineOf(bar)
        var reveals = bar.playback.revealRequest
        mouseClick(timeline, xAt(timeline, 30), timeline.height / 2)
        fuzzyCompare(bar.playback.currentTime, 30, 0.2)
        compare(bar.playback.revealRequest, reveals + 1)
        compare(timeline.dragFraction, undefined)
    }

    function test_dragTicksAtEachNewSpeaker() {
        var bar = makeBar()
        var timeline = timelineOf(bar)
        var y = timeline.height / 2
        var ticks = playbackFixtures.ticks()
        mousePress(timeline, xAt(timeline, 10), y)
        mouseMove(timeline, xAt(timeline, 15), y, -1, Qt.LeftButton)
        compare(timeline.hoverTime, undefined)
        mouseMove(timeline, xAt(timeline, 22), y, -1, Qt.LeftButton)
        compare(playbackFixtures.ticks(), ticks, "the first span and the gap give none")
        mouseMove(timeline, xAt(timeline, 30), y, -1, Qt.LeftButton)
        mouseMove(timeline, xAt(timeline, 35), y, -1, Qt.LeftButton)
        compare(playbackFixtures.ticks(), ticks + 1)
        fuzzyCompare(bar.playback.currentTime, 35, 0.2)
        mouseRelease(timeline, xAt(timeline, 35), y)
        compare(timeline.dragSpeakerKey, undefined)
        // A new drag starts silent.
        mousePress(timeline, xAt(timeline, 30), y)
        compare(playbackFixtures.ticks(), ticks + 1)
        mouseMove(timeline, xAt(timeline, 10), y, -1, Qt.LeftButton)
        compare(playbackFixtures.ticks(), ticks + 2)
        mouseRelease(timeline, xAt(timeline, 10), y)
    }

    function test_hoverTellsTheBar() {
        var bar = makeBar()
        var timeline = timelineOf(bar)
        var time = findChild(part(bar, "nowSpeaking"), "time")
        var name = findChild(part(bar, "nowSpeaking"), "name")
        // The pointer starts away from the timeline, wherever the test before left it.
        mouseMove(bar, 5, 5)
        tryCompare(bar, "hoverTime", undefined)
        compare(time.color, Theme.secondary)
        compare(name.text, "Anna")
        mouseMove(timeline, xAt(timeline, 30), timeline.height / 2)
        tryVerify(() => bar.hoverTime !== undefined)
        fuzzyCompare(bar.hoverTime, 30, 0.2)
        compare(time.text, "00:30")
        compare(time.color, Theme.primary)
        compare(name.text, "Ben")
        verify(findChild(timeline, "hoverLine").visible)
        tryCompare(bar, "isHoveringTimeline", true)
        tryCompare(part(bar, "capsule"), "height", 54)
        shot(bar, "player-bar-hovered")
        // The line stays within the ends.
        timeline.hover(-40)
        compare(timeline.hoverLocation, 0)
        compare(timeline.hoverTime, 0)
        timeline.hover(timeline.width + 40)
        compare(timeline.hoverLocation, timeline.width)
        fuzzyCompare(findChild(timeline, "hoverLine").x, timeline.width - 0.5, 1e-9)
        mouseMove(bar, 5, 5)
        tryCompare(bar, "hoverTime", undefined)
        compare(time.color, Theme.secondary)
        compare(time.text, "00:00")
    }

    function test_accessibleSteps() {
        var bar = makeBar()
        var timeline = timelineOf(bar)
        compare(timeline.Accessible.name, "Playback position")
        playbackFixtures.setPlayerTime(20)
        timeline.Accessible.increaseAction()
        compare(bar.playback.currentTime, 35)
        playbackFixtures.setPlayerTime(10)
        timeline.Accessible.decreaseAction()
        compare(bar.playback.currentTime, 0)
    }

    function test_layersStandStillUnlessPlaying_data() {
        return [
            {tag: "paused", fraction: 0.5, perSecond: 0, advancing: false, knob: 0.5},
            {tag: "at the end", fraction: 1, perSecond: 0.1, advancing: false, knob: 1},
            {tag: "past the end", fraction: 1.4, perSecond: 0.1, advancing: false, knob: 1},
            {tag: "rate below 0", fraction: 0.3, perSecond: -0.1, advancing: false, knob: 0.3},
            {tag: "before the start", fraction: -0.2, perSecond: 0, advancing: false, knob: 0},
            {tag: "playing", fraction: 0.25, perSecond: 0.01, advancing: true, knob: 0.25},
        ]
    }

    function test_layersStandStillUnlessPlaying(data) {
        var bar = makeBar()
        var layers = findChild(timelineOf(bar), "layers")
        // Driven directly: the controller's own playhead is shown by the tests below.
        layers.fraction = data.fraction
        layers.fractionPerSecond = data.perSecond
        compare(layers.advancing, data.advancing)
        var knob = findChild(layers, "knob")
        if (!data.advancing)
            fuzzyCompare(knob.x + 1, data.knob * layers.width, 1e-6)
        fuzzyCompare(findChild(layers, "playedClip").x + layers.width, Math.min(Math.max(data.fraction, 0), 1) * layers.width, 1e-6)
    }

    function test_layersFollowPlayback() {
        var bar = makeBar()
        var layers = findChild(timelineOf(bar), "layers")
        var remaining = findChild(layers, "remaining"), played = findChild(layers, "played")
        frames.drawn(bar)
        var builds = remaining.nodeBuilds() + played.nodeBuilds()
        verify(builds >= 2)
        compare(remaining.groups(), 3)
        var publications = createTemporaryObject(spyComponent, testCase, {target: bar.playback, signalName: "currentTimeChanged"})
        var placements = layers.placements
        bar.playback.play()
        verify(layers.advancing)
        shot(bar, "player-bar-playing")
        // The fake player moves on as a real one would; the controller publishes every 250 ms.
        var started = Date.now()
        var moving = Qt.createQmlObject("import QtQuick; Timer { interval: 50; repeat: true }", testCase)
        moving.triggered.connect(() => playbackFixtures.setPlayerTime((Date.now() - started) / 1000))
        moving.start()
        tryVerify(function() { return publications.count >= 4 })
        moving.stop()
        moving.destroy()
        verify(publications.count > 0)
        // Play itself places the playhead once; after that, at most one placement per publication.
        verify(layers.placements - placements <= publications.count + 2,
               (layers.placements - placements) + " placements for " + publications.count + " publications")
        frames.drawn(bar)
        compare(remaining.nodeBuilds() + played.nodeBuilds(), builds, "playback rebuilt no node")
        bar.playback.pause()
        verify(!layers.advancing)
        shot(bar, "player-bar-paused")

        // A resize while playing restarts the advance for the new width.
        bar.playback.play()
        placements = layers.placements
        bar.width = 700
        verify(layers.placements > placements)
        verify(layers.advancing)
        bar.playback.pause()
        frames.drawn(bar)
        verify(remaining.nodeBuilds() + played.nodeBuilds() > builds, "a new width is a new layout")

        // The same layout again builds nothing; the dark appearance builds both copies again.
        builds = remaining.nodeBuilds() + played.nodeBuilds()
        remaining.update()
        played.update()
        frames.drawn(bar)
        compare(remaining.nodeBuilds() + played.nodeBuilds(), builds)
        Theme.dark = true
        frames.drawn(bar)
        compare(remaining.nodeBuilds() + played.nodeBuilds(), builds + 2)
    }

    function test_pausedAndDarkScreenshots() {
        var bar = makeBar()
        bar.playback.seek(28, false)
        frames.drawn(bar)
        Theme.dark = true
        shot(bar, "player-bar-dark")
    }

    function test_rightToLeft() {
        var bar = makeBar({mirrored: true})
        var timeline = timelineOf(bar)
        verify(timeline.rightToLeft)
        var layers = findChild(timeline, "layers")
        compare(findChild(layers, "content").transform[0].xScale, -1)
        // The start of the meeting is at the right edge.
        compare(timeline.fractionAt(timeline.width), 0)
        mouseClick(timeline, timeline.width * 0.75, timeline.height / 2)
        fuzzyCompare(bar.playback.currentTime, 15, 0.2)
        shot(bar, "player-bar-right-to-left")
    }
}
