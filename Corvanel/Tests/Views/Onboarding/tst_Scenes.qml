import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "OnboardingScenes"
    width: 620
    height: 300
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component {
        id: holder
        Rectangle {
            property alias scene: loader.item
            property alias sourceComponent: loader.sourceComponent
            width: Math.max(loader.width, 10) + 40
            height: Math.max(loader.height, 10) + 40
            color: Theme.appCanvas
            Loader { id: loader; anchors.centerIn: parent }
        }
    }
    Component { id: twoSides; TwoSidesScene { reduceMotion: false } }
    Component { id: ring; RingScene {} }
    Component { id: meetingApp; SpeakersScene { mode: "meetingApp"; reduceMotion: false } }
    Component { id: voice; SpeakersScene { mode: "voice"; reduceMotion: false } }
    Component { id: notification; NotificationScene { reduceMotion: false } }
    Component { id: sync; SyncScene { reduceMotion: false } }
    Component { id: calendar; CalendarPromptScene { reduceMotion: false } }
    Component { id: bars; SceneBars { t: 1.3 } }

    function cleanup() { Theme.dark = false }

    function make(component, props) {
        var box = createTemporaryObject(holder, testCase, {sourceComponent: component})
        verify(box && box.scene)
        for (var key in props)
            box.scene[key] = props[key]
        return box
    }
    function shot(box, name) {
        frames.drawn(box)
        grabImage(box).save(screenshotFolder + "/onboarding-" + name + ".png")
    }
    function part(scene, name) {
        var found = findChild(scene, name)
        verify(found !== null, name)
        return found
    }
    // Heights of the bars of a meter.
    function heights(meter) {
        var list = []
        for (var i = 0; i < meter.children.length; ++i)
            if (meter.children[i].width === 3)
                list.push(meter.children[i].height)
        return list
    }

    function test_bars() {
        var silent = createTemporaryObject(bars, testCase, {level: 0, count: 7})
        compare(heights(silent), [4, 4, 4, 4, 4, 4, 4])
        var none = createTemporaryObject(bars, testCase, {level: 1, count: 0})
        compare(heights(none), [])
        compare(none.height, 26)
        compare(none.width, 0)
    }

    function test_twoSides() {
        var box = make(twoSides, {sceneTime: 0})
        var scene = box.scene
        compare(part(scene, "line1").opacity, 0)
        compare(part(scene, "line3").opacity, 0)
        compare(heights(part(scene, "microphoneBars")), [4, 4, 4, 4, 4, 4, 4])
        compare(heights(part(scene, "systemBars")), [4, 4, 4, 4, 4, 4, 4])
        scene.sceneTime = 8
        compare(part(scene, "line1").opacity, 1)
        compare(part(scene, "line2").opacity, 1)
        compare(part(scene, "line3").opacity, 1)
        compare(part(scene, "transcript").opacity, 1)
        // The other side changes speaker between two turns, while silent.
        scene.sceneTime = 4.89
        compare(part(scene, "systemBars").color, Theme.speakerColor(1))
        compare(heights(part(scene, "systemBars"))[0], 4)
        scene.sceneTime = 4.9
        compare(part(scene, "systemBars").color, Theme.speakerColor(2))
        compare(heights(part(scene, "systemBars"))[0], 4)
        scene.sceneTime = 9.7
        compare(part(scene, "transcript").opacity, 0)
    }

    function test_meetingAppDemo() {
        var box = make(meetingApp, {sceneTime: 2})
        var demo = box.scene.demo
        compare(part(part(demo, "tileNora"), "outline").opacity, 1)
        compare(part(part(demo, "tileRavi"), "outline").opacity, 0)
        for (var t = 0; t < 8; t += 0.25) {
            box.scene.sceneTime = t
            compare(part(part(demo, "tileInes"), "outline").opacity, 0)
            compare(part(part(demo, "tileYou"), "outline").opacity, 0)
        }
        box.scene.sceneTime = 1.0
        var first = part(demo, "group1")
        compare(part(first, "unnamed").opacity, 1)
        compare(part(part(first, "unnamed"), "label").text, "Speaker 2")
        box.scene.sceneTime = 6
        compare(part(first, "named").opacity, 1)
        compare(part(part(first, "named"), "glyph").name, "person.text.rectangle")
        compare(part(part(demo, "group2"), "named").opacity, 1)
    }

    function test_voiceDemo() {
        var box = make(voice, {sceneTime: 1.8})
        var demo = box.scene.demo
        var first = part(demo, "group1")
        compare(part(first, "unnamed").opacity, 1)
        compare(part(first, "named").opacity, 0)
        box.scene.sceneTime = 2.3
        compare(part(first, "unnamed").opacity, 0)
        compare(part(first, "named").opacity, 1)
        compare(part(part(first, "named"), "glyph").visible, false)
        var later = part(demo, "later")
        compare(part(later, "label").text, "Nora")
        compare(part(later, "glyph").name, "waveform")
        box.scene.sceneTime = 7
        compare(later.opacity, 1)
        compare(part(demo, "namingBox").opacity, 0)
        var week = new Date(Date.now() + 7 * 86400 * 1000)
        compare(part(demo, "dateHeader").text, SceneTiming.weekdayMonthDay(week))
        verify(part(demo, "dateHeader").text.length > 0)
        // Another mode is another demo, from its start.
        box.scene.mode = "meetingApp"
        verify(box.scene.demo !== demo)
        verify(findChild(box.scene.demo, "tileNora") !== null)
    }

    function test_notification() {
        var box = make(notification, {sceneTime: 0})
        var banner = part(box.scene, "banner")
        compare(banner.opacity, 0)
        box.scene.sceneTime = 2.5
        compare(banner.opacity, 1)
        compare(banner.transform[0].x, 0)
        box.scene.sceneTime = 5.1
        compare(banner.opacity, 0)
    }

    function test_sync() {
        var box = make(sync, {sceneTime: 1.4})
        var scene = box.scene
        fuzzyCompare(scene.chipX, 2.5, 1e-9)
        fuzzyCompare(scene.chipY, -22, 1e-9)
        fuzzyCompare(part(scene, "chip").scale, 0.85, 1e-9)
        scene.sceneTime = 2.6
        fuzzyCompare(scene.chipX, 115, 1e-9)
        fuzzyCompare(scene.chipY, -4, 1e-9)
        fuzzyCompare(part(scene, "chip").scale, 1, 1e-9)
        compare(part(scene, "chip").opacity, 1)
    }

    // Under reduced motion each scene shows its still moment and keeps it, frame after frame.
    function test_reducedMotionHoldsStill() {
        var boxes = [make(twoSides, {reduceMotion: true}), make(meetingApp, {reduceMotion: true}),
                     make(voice, {reduceMotion: true}), make(notification, {reduceMotion: true}),
                     make(sync, {reduceMotion: true})]
        var stills = [8, 6, 7, 2.5, 2.6]
        var before = []
        for (var i = 0; i < boxes.length; ++i) {
            var stage = boxes[i].scene.demo ? boxes[i].scene.demo : boxes[i].scene
            compare(stage.t, stills[i])
            before.push(grabImage(boxes[i]))
        }
        // Frames go by in which a moving scene's clock would have moved on.
        for (var frame = 0; frame < 20; ++frame)
            verify(frames.drawn(boxes[0]))
        for (var j = 0; j < boxes.length; ++j) {
            var held = boxes[j].scene.demo ? boxes[j].scene.demo : boxes[j].scene
            compare(held.t, stills[j])
            verify(before[j].equals(grabImage(boxes[j])), "scene " + j + " changed")
        }
        var prompt = make(calendar, {reduceMotion: true})
        tryCompare(prompt.scene.script.model, "stage", "answers")
        compare(part(prompt.scene, "pointerLayer").opacity, 0)
        compare(part(prompt.scene, "ring").visible, false)
    }

    function test_screenshots_data() {
        return [
            {tag: "two-sides", component: twoSides, moments: [8, 1.2, 5.6]},
            {tag: "speakers-app", component: meetingApp, moments: [6, 1.4, 4.2]},
            {tag: "speakers-voice", component: voice, moments: [7, 1.5, 2.1]},
            {tag: "notification", component: notification, moments: [2.5, 0.85, 4.9]},
            {tag: "sync", component: sync, moments: [2.6, 0.4, 1.4]},
        ]
    }
    function test_screenshots(data) {
        var names = ["still", "a", "b"]
        for (var dark = 0; dark < 2; ++dark) {
            Theme.dark = dark === 1
            for (var i = 0; i < data.moments.length; ++i) {
                var box = make(data.component, {sceneTime: data.moments[i]})
                shot(box, data.tag + "-" + names[i] + "-" + data.moments[i] + (dark ? "-dark" : ""))
            }
        }
    }

    function test_ringAndCalendarShots() {
        for (var dark = 0; dark < 2; ++dark) {
            Theme.dark = dark === 1
            var suffix = dark ? "-dark" : ""
            shot(make(ring, {}), "ring" + suffix)
            shot(make(ring, {progress: 0.6}), "ring-progress" + suffix)
            var still = make(calendar, {reduceMotion: true})
            tryCompare(still.scene.script.model, "stage", "answers")
            shot(still, "calendar-still" + suffix)
        }
        // The running script: the card offers the meeting and the pointer goes for its join answer.
        var running = make(calendar, {})
        tryCompare(running.scene.script.model, "stage", "answers", 5000)
        tryVerify(function() { return running.scene.pointer.tipY < 240 }, 5000, "the pointer moves to the card")
        shot(running, "calendar-joining")
        var join = running.scene.card.joinAnchor
        verify(join !== null)
    }
}
