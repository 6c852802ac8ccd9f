import QtQuick
import QtQuick.Templates as T
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "CorvanelRing"
    width: 400
    height: 400
    when: windowShown
    // A test case hides itself unless told otherwise; the views need to be on screen for pointer events.
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: ringComponent; CorvanelRing { width: 100; height: 100; reduceMotion: false } }

    Component {
        id: buttonComponent
        T.AbstractButton {
            width: 120
            height: 120
            CorvanelRing { anchors.fill: parent; spins: true; reduceMotion: false }
        }
    }

    function part(ring, name) { return findChild(ring, name) }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/ring-" + name + ".png")
    }

    function cleanup() { Theme.dark = false }

    function test_states_data() {
        return [
            {tag: "full", props: {}, end: 1, track: false, spin: false},
            {tag: "progress 0", props: {progress: 0}, end: 0.012, track: true, spin: false},
            {tag: "progress 0.5", props: {progress: 0.5}, end: 0.5, track: true, spin: false},
            {tag: "progress 1.7", props: {progress: 1.7}, end: 1, track: true, spin: false},
            {tag: "spinning", props: {spins: true, progress: 0.8}, end: 0.22, track: true, spin: true},
            {tag: "spinning, reduce motion", props: {spins: true, progress: 0.8, reduceMotion: true}, end: 0.8, track: true, spin: false},
            {tag: "no spin, reduce motion", props: {reduceMotion: true}, end: 1, track: false, spin: false},
        ]
    }

    function test_states(data) {
        var ring = createTemporaryObject(ringComponent, testCase, data.props)
        verify(ring)
        compare(part(ring, "ring").end, data.end)
        compare(part(ring, "track").visible, data.track)
        compare(part(ring, "spin").running, data.spin)
        shot(ring, data.tag.replace(/[ ,.]+/g, "-"))
    }

    // The ring runs clockwise from just below nine o'clock round to just right of six, leaving the gap at the
    // lower left to the light; the track shows the rest of the way only with progress.
    function test_arcsDrawWhereTheyRun() {
        var ring = createTemporaryObject(ringComponent, testCase, {bars: "hidden", light: "off", progress: 0.5})
        frames.drawn(ring)
        var image = grabImage(ring), r = ring.radius
        function at(degrees) {
            var a = degrees * Math.PI / 180
            return image.pixel(Math.floor(50 + r * Math.cos(a)), Math.floor(50 + r * Math.sin(a)))
        }
        function near(colour, expected) {
            return Math.abs(colour.r - expected.r) < 0.03 && Math.abs(colour.g - expected.g) < 0.03
                && Math.abs(colour.b - expected.b) < 0.03
        }
        var background = image.pixel(50, 50)
        // Half of 292 degrees from 169: the ring up to 315, the track after it.
        for (var degrees of [180, 270, 300])
            verify(near(at(degrees), Theme.appTeal), "ring at " + degrees)
        for (degrees of [330, 0, 90])
            verify(!near(at(degrees), Theme.appTeal) && !near(at(degrees), background), "track at " + degrees)
        verify(near(at(120), background), "the gap")
    }

    function test_progressGlides() {
        var ring = createTemporaryObject(ringComponent, testCase, {progress: 0.2})
        ring.progress = 0.6
        verify(part(ring, "ring").end < 0.6)
        tryCompare(part(ring, "ring"), "end", 0.6, 1000)
    }

    function test_geometry() {
        var ring = createTemporaryObject(ringComponent, testCase, {bars: "icon", thickness: 0.065})
        var lw = 6.5, d = 10.4, r = 50 - d / 2, inner = 2 * r - lw, w = inner * 0.06
        compare(ring.lineWidth, lw)
        fuzzyCompare(ring.radius, r, 1e-9)
        var dot = part(ring, "lightDot")
        fuzzyCompare(dot.width, d, 1e-9)
        fuzzyCompare(dot.x + d / 2, 50 - r * Math.SQRT1_2, 1e-6)
        fuzzyCompare(dot.y + d / 2, 50 + r * Math.SQRT1_2, 1e-6)
        var shares = [0.211, 0.407, 0.593, 0.407, 0.211]
        for (var i = 0; i < 5; ++i) {
            var bar = part(ring, "bar" + i)
            fuzzyCompare(bar.height, inner * shares[i], 1e-6)
            fuzzyCompare(bar.width, w, 1e-9)
            fuzzyCompare(bar.x + w / 2, 50 + inner * 0.13 * (i - 2), 1e-6)
            fuzzyCompare(bar.y + bar.height / 2, 50, 1e-6)
        }
        // A line of no thickness is still a point wide, and the light never shrinks below 7.5 % of the side.
        ring.thickness = 0
        compare(ring.lineWidth, 1)
        compare(ring.lightDiameter, 7.5)
        // A size of nothing leaves the layout as it was.
        ring.width = 0
        compare(ring.side, 100)
    }

    function test_levels() {
        var ring = createTemporaryObject(ringComponent, testCase, {bars: "levels", levels: []})
        var inner = ring.inner, w = ring.barWidth, shares = [0.211, 0.407, 0.593, 0.407, 0.211]
        for (var i = 0; i < 5; ++i)
            fuzzyCompare(part(ring, "bar" + i).height, Math.max(w, inner * shares[i] * 0.12), 1e-6)
        shot(ring, "levels-silent")
        // The newest in the centre, the next right of it, then left, outer right, outer left.
        ring.levels = [1, 0.5, -1, 2]
        var factors = [0.12, 0.12, 1, 0.56, 1]
        for (i = 0; i < 5; ++i)
            tryVerify(function() { return Math.abs(part(ring, "bar" + i).height - Math.max(w, inner * shares[i] * factors[i])) < 1e-6 }, 1000, "bar " + i)
        shot(ring, "levels-mixed")
        ring.levels = [0.3, 0.2, 0.2, 0.1, 0.1]
        tryVerify(function() { return Math.abs(part(ring, "bar2").height - inner * 0.593 * (0.3 * 0.88 + 0.12)) < 1e-6 }, 1000)
        shot(ring, "levels-low")
        ring.bars = "hidden"
        verify(!part(ring, "bar2").visible)
    }

    function test_lights_data() {
        return [
            {tag: "amber", light: "amber", dot: true, pulse: false},
            {tag: "recording", light: "recording", dot: true, pulse: true},
            {tag: "off", light: "off", dot: false, pulse: false},
        ]
    }

    function test_lights(data) {
        var ring = createTemporaryObject(ringComponent, testCase, {light: data.light, bars: "icon"})
        var dot = part(ring, "lightDot")
        compare(dot.visible, data.dot)
        compare(part(ring, "pulse").running, data.pulse)
        if (data.light === "amber") compare(dot.color, Theme.appAmber)
        if (data.light === "recording") compare(dot.color, Theme.appRed)
        shot(ring, "light-" + data.tag)
        Theme.dark = true
        if (data.light === "recording") compare(dot.color, Theme.appRed)
        shot(ring, "light-" + data.tag + "-dark")
    }

    function test_reduceMotionStopsEveryRepeatingAnimation() {
        var ring = createTemporaryObject(ringComponent, testCase, {spins: true, bars: "breathing", light: "recording"})
        verify(part(ring, "spin").running)
        verify(part(ring, "pulse").running)
        verify(findChild(part(ring, "bar0"), "breathe").running)
        shot(ring, "breathing")
        ring.reduceMotion = true
        verify(!part(ring, "spin").running)
        verify(!part(ring, "pulse").running)
        compare(ring.shownBars, "icon")
        for (var i = 0; i < 5; ++i) verify(!findChild(part(ring, "bar" + i), "breathe").running)
        compare(part(ring, "ringBody").rotation, 0)
        compare(part(ring, "bar2").height, ring.inner * 0.593)
        shot(ring, "icon")
    }

    Component { id: holderComponent; Item { width: 100; height: 100 } }

    // Out of a window, hidden itself or inside a hidden item, nothing repeats; shown again, all of it does.
    function test_animationsOnlyWhileShown() {
        var ring = createTemporaryObject(ringComponent, null, {spins: true, bars: "breathing", light: "recording"})
        function running(expected, when) {
            compare(part(ring, "spin").running, expected, "spin " + when)
            compare(part(ring, "pulse").running, expected, "pulse " + when)
            compare(findChild(part(ring, "bar2"), "breathe").running, expected, "breath " + when)
        }
        running(false, "out of a window")
        var holder = createTemporaryObject(holderComponent, testCase)
        ring.parent = holder
        running(true, "in a window")
        ring.visible = false
        running(false, "hidden")
        compare(part(ring, "ringBody").rotation, 0)
        ring.visible = true
        running(true, "shown again")
        holder.visible = false
        running(false, "in a hidden item")
        holder.visible = true
        running(true, "its item shown again")
    }

    function test_aClickOnTheRingReachesTheButton() {
        var button = createTemporaryObject(buttonComponent, testCase)
        var clicked = createTemporaryObject(spyComponent, testCase, {target: button, signalName: "clicked"})
        mouseClick(button, 60, 60)
        compare(clicked.count, 1)
    }

    Component { id: spyComponent; SignalSpy {} }
}
