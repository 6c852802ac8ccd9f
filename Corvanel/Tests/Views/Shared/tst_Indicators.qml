import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "Indicators"
    width: 400
    height: 200
    when: windowShown
    // A test case hides itself unless told otherwise; the views need to be on screen for pointer events.
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: dotComponent; BreathingDot { width: 20; height: 20; reduceMotion: false } }
    Component { id: stateComponent; RecordingStateIndicator { size: 16; reduceMotion: false } }
    Component { id: lineComponent; ProgressLine { width: 200; height: 4; reduceMotion: false } }
    Component {
        id: symbolComponent
        Rectangle {
            property alias name: symbol.name
            width: 100
            height: 100
            color: "white"
            Symbol { id: symbol; anchors.fill: parent; color: "red" }
        }
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function cleanup() { Theme.dark = false }

    function test_breathingDot() {
        var dot = createTemporaryObject(dotComponent, testCase, {width: 30, height: 12})
        var ring = findChild(dot, "ring")
        compare(findChild(dot, "dot").radius, 6)
        compare(ring.radius, 6)
        compare(ring.border.width, 1.5)
        verify(findChild(dot, "breathe").running)
        dot.reduceMotion = true
        verify(!findChild(dot, "breathe").running)
        compare(ring.scale, 1)
        dot.reduceMotion = false
        verify(findChild(dot, "breathe").running)
        // The appearance recolours the dot without restarting the breathing.
        var breathe = findChild(dot, "breathe")
        Theme.dark = true
        compare(findChild(dot, "dot").color, Theme.appRed)
        verify(breathe.running)
    }

    function test_recordingStateIndicator() {
        var indicator = createTemporaryObject(stateComponent, testCase)
        var recording = findChild(indicator, "recording")
        verify(recording.visible)
        verify(findChild(recording, "breathe").running)
        compare(findChild(recording, "dot").color, Theme.appRed)
        shot(indicator, "indicator-recording")
        indicator.isPaused = true
        var paused = findChild(indicator, "paused")
        verify(paused.visible)
        verify(!recording.visible)
        verify(!findChild(recording, "breathe").running)
        var symbol = findChild(paused, "symbol")
        fuzzyCompare(symbol.width, 16 * 1.1, 1e-9)
        compare(symbol.name, "pause.fill")
        compare(symbol.color, Theme.appAmber)
        compare(paused.width, 16)
        shot(indicator, "indicator-paused")
        indicator.isPaused = false
        indicator.reduceMotion = true
        verify(!findChild(recording, "breathe").running)
    }

    function test_progressFill_data() {
        return [
            {tag: "0", fraction: 0, width: 4},
            {tag: "0.5", fraction: 0.5, width: 100},
            {tag: "1.7", fraction: 1.7, width: 200},
            {tag: "-1", fraction: -1, width: 4},
        ]
    }

    function test_progressFill(data) {
        var line = createTemporaryObject(lineComponent, testCase, {fraction: data.fraction})
        var fill = findChild(line, "fill")
        verify(fill.visible)
        compare(fill.width, data.width)
        verify(!findChild(line, "sweep").visible)
        shot(line, "progress-" + data.tag)
    }

    function test_progressGlidesOnlyWithTheFraction() {
        var line = createTemporaryObject(lineComponent, testCase, {fraction: 0.2})
        var fill = findChild(line, "fill")
        line.fraction = 0.6
        verify(fill.width < 120)
        tryCompare(fill, "width", 120, 1000)
        line.width = 100
        compare(fill.width, 60)
    }

    function test_withoutAFraction() {
        var sweeping = createTemporaryObject(lineComponent, testCase, {segment: Theme.appTeal})
        var other = createTemporaryObject(lineComponent, testCase, {segment: Theme.appAmber, y: 20})
        verify(findChild(sweeping, "sweep").visible)
        verify(!findChild(sweeping, "busy").visible)
        var sweep = findChild(sweeping, "sweep"), otherSweep = findChild(other, "sweep")
        // The sweep moves, and every sweep is in step.
        var start = sweep.phase
        tryVerify(function() { return sweep.phase !== start })
        verify(Math.abs(sweep.phase - otherSweep.phase) < 0.03 || Math.abs(sweep.phase - otherSweep.phase) > 0.97)
        var segment = findChild(sweep, "segment")
        verify(segment.width <= 200 * 0.3 + 1e-9)
        shot(sweeping, "progress-sweeping")
        // A resize keeps the phase.
        var phase = sweep.phase
        sweeping.width = 300
        verify(Math.abs(sweep.phase - phase) < 0.05 || Math.abs(sweep.phase - phase) > 0.95)

        sweeping.reduceMotion = true
        verify(!findChild(sweeping, "sweep").visible)
        var busy = findChild(sweeping, "busy")
        verify(busy.visible)
        compare(busy.opacity, 0.5)
        var plain = createTemporaryObject(lineComponent, testCase, {y: 40})
        verify(findChild(plain, "busy").visible)
        shot(plain, "progress-unknown")
    }

    // Points inside the outlines are red; holes cut by inner shapes, and anything of an unknown name, white.
    function test_symbolOutlines_data() {
        return [
            {tag: "pip", name: "pip", filled: [[10, 50], [65, 60]], empty: [[30, 35], [3, 50]]},
            {tag: "circle with a check", name: "checkmark.circle.fill", filled: [[50, 6], [50, 94], [6, 50], [94, 50]],
             empty: [[43, 59], [2, 2]]},
            {tag: "gear", name: "gearshape", filled: [[50, 10], [90, 50]], empty: [[50, 50], [50, 2]]},
            {tag: "unknown", name: "no.such.symbol", filled: [], empty: [[50, 50], [30, 35]]},
        ]
    }

    function test_symbolOutlines(data) {
        var item = createTemporaryObject(symbolComponent, testCase, {name: data.name})
        frames.drawn(item)
        var image = grabImage(item)
        function near(colour, r, g, b) {
            return Math.abs(colour.r - r) < 0.02 && Math.abs(colour.g - g) < 0.02 && Math.abs(colour.b - b) < 0.02
        }
        for (var i = 0; i < data.filled.length; ++i) {
            var p = data.filled[i]
            verify(near(image.pixel(p[0], p[1]), 1, 0, 0), "filled at " + p)
        }
        for (i = 0; i < data.empty.length; ++i) {
            p = data.empty[i]
            verify(near(image.pixel(p[0], p[1]), 1, 1, 1), "empty at " + p)
        }
    }
}
