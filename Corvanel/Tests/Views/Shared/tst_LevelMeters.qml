import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "LevelMeters"
    width: 400
    height: 200
    when: windowShown
    // A test case hides itself unless told otherwise; the views need to be on screen for pointer events.
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: historyComponent; LevelHistory {} }
    Component {
        id: waveformComponent
        ConversationWaveform {
            width: 120
            height: 24
            microphoneTint: "#0f8a86"
            systemTint: "#6e4fe0"
            quietTint: "#808080"
        }
    }
    Component { id: liveComponent; LiveCorvanelRing { width: 60; height: 60; reduceMotion: false } }

    function bars(waveform) {
        var found = []
        for (var i = 0; i < waveform.children.length; ++i)
            if (waveform.children[i].kind !== undefined) found.push(waveform.children[i])
        return found.sort(function(a, b) { return a.x - b.x })
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function test_barCountFromTheWidth() {
        var waveform = createTemporaryObject(waveformComponent, testCase, {width: 10})
        tryCompare(waveform.children, "length", 3) // the repeater and two bars
        compare(bars(waveform).length, 2)
        waveform.width = 2
        tryVerify(function() { return bars(waveform).length === 1 })
    }

    function test_barsFollowTheHistory() {
        var history = createTemporaryObject(historyComponent, testCase)
        var waveform = createTemporaryObject(waveformComponent, testCase, {history: history})
        tryVerify(function() { return bars(waveform).length === 22 })
        shot(waveform, "bars-empty")
        for (var i = 0; i < 6; ++i) history.record(0.02 + 0.1 * i, 0, false)
        tryVerify(function() { var b = bars(waveform); return b[b.length - 1].height === 24 })
        var shown = bars(waveform)
        compare(shown[shown.length - 1].color, waveform.microphoneTint)
        compare(shown[shown.length - 1].x + 3, 120)
        compare(shown[0].color, waveform.quietTint)
        shot(waveform, "bars-partial")

        // The system louder, then the microphone left out under a quieter system.
        history.record(0.1, 1, false)
        history.record(0.1, 0.02, true)
        tryVerify(function() { var b = bars(waveform); return b[b.length - 1].kind === "quiet" })
        shown = bars(waveform)
        compare(shown[shown.length - 2].color, waveform.systemTint)
        compare(shown[shown.length - 2].height, 24)
        compare(shown[shown.length - 1].color, waveform.quietTint)
        fuzzyCompare(shown[shown.length - 1].height, 24 * 0.625, 1e-4)
        for (i = 0; i < 12; ++i) history.record(i % 3 === 0 ? 0.5 : 0.05, i % 2 ? 0.3 : 0, i === 5)
        tryVerify(function() { var b = bars(waveform); return b[b.length - 1].kind === "system" })
        shot(waveform, "bars-mixed")

        // Right to left: the newest at the left edge.
        shown = bars(waveform)
        var newest = shown[shown.length - 1]
        waveform.LayoutMirroring.enabled = true
        tryVerify(function() { return bars(waveform)[0].kind === "system" })
        compare(bars(waveform)[0].x, 0)
        compare(bars(waveform)[0].height, newest.height)
        shot(waveform, "bars-right-to-left")
    }

    function test_liveRing() {
        var history = createTemporaryObject(historyComponent, testCase)
        var ring = createTemporaryObject(liveComponent, testCase, {history: history})
        var centre = findChild(ring, "bar2")
        fuzzyCompare(centre.height, Math.max(ring.barWidth, ring.inner * 0.593 * 0.12), 1e-6)
        verify(!findChild(ring, "track").visible)
        verify(findChild(ring, "pulse").running)
        compare(findChild(ring, "lightDot").color, Theme.appRed)

        history.record(0.004, 1, false)
        tryVerify(function() { return Math.abs(centre.height - ring.inner * 0.593) < 1e-6 })
        history.record(0.1, 0, false)
        tryVerify(function() { return Math.abs(findChild(ring, "bar3").height - ring.inner * 0.407) < 1e-6 })
        shot(ring, "live-ring-recording")

        var before = centre.height
        ring.isPaused = true
        compare(findChild(ring, "lightDot").color, Theme.appAmber)
        verify(!findChild(ring, "pulse").running)
        compare(centre.height, before)
        shot(ring, "live-ring-paused")
        ring.isPaused = false
        verify(findChild(ring, "pulse").running)
        ring.reduceMotion = true
        verify(!findChild(ring, "pulse").running)
        compare(findChild(ring, "lightDot").color, Theme.appRed)
    }
}
