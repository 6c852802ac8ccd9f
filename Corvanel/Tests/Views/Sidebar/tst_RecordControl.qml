import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "RecordControl"
    width: 320
    height: 80
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component {
        id: sessionComponent
        QtObject {
            property string phase: "idle"
            property bool isPaused: false
            property bool isChangingPause: false
            property bool isRemovingDownloadedModels: false
            property bool isImportingLibrary: false
            property int toggles: 0
            property int stops: 0
            property int pauses: 0
            function toggleRecording() { toggles += 1 }
            function stopRecording() { stops += 1 }
            function togglePause() { pauses += 1 }
        }
    }
    Component { id: controlComponent; RecordControl { width: 300; height: 40; reduceMotion: true } }

    function make(sessionProperties, controlProperties) {
        var session = createTemporaryObject(sessionComponent, testCase, sessionProperties)
        var props = controlProperties || {}
        props.session = session
        var control = createTemporaryObject(controlComponent, testCase, props)
        return {session: session, control: control, capsule: findChild(control, "capsule")}
    }

    function test_capsule_data() {
        return [
            {tag: "idle", phase: "idle", paused: false, live: false, title: "New Recording", help: "Start recording (Ctrl+R)", enabled: true, light: "dot", buttons: false},
            {tag: "starting", phase: "starting", paused: false, live: false, title: "Cancel", help: "Cancel recording setup (Ctrl+R)", enabled: true, light: "spinner", buttons: false},
            {tag: "recording", phase: "recording", paused: false, live: false, title: "Recording", help: "Stop recording (Ctrl+R)", enabled: true, light: "indicator", buttons: true},
            {tag: "recording with live", phase: "recording", paused: false, live: true, title: "Recording", help: "Show the recording", enabled: true, light: "indicator", buttons: true},
            {tag: "paused", phase: "recording", paused: true, live: false, title: "Paused", help: "Stop recording (Ctrl+R)", enabled: true, light: "indicator", buttons: true},
            {tag: "finishing", phase: "finishing", paused: false, live: false, title: "Saving…", help: "Saving the recording", enabled: false, light: "spinner", buttons: false},
        ]
    }

    function test_capsule(data) {
        var shown = 0
        var t = make({phase: data.phase, isPaused: data.paused}, data.live ? {showLive: function() { shown += 1 }} : {})
        compare(t.capsule.Accessible.name, data.title)
        compare(findChild(t.capsule, "title").text, data.title)
        compare(t.capsule.Accessible.description, data.help)
        compare(t.capsule.enabled, data.enabled)
        verify(findChild(t.control, data.light).visible)
        compare(findChild(t.control, "pauseButton").visible, data.buttons)
        compare(findChild(t.control, "stopButton").visible, data.buttons)
        frames.drawn(t.control)
        grabImage(t.control).save(screenshotFolder + "/record-control-" + data.tag.replace(/ /g, "-") + ".png")

        mouseClick(t.capsule)
        // The capsule shows the recording when it can; otherwise it toggles, and it does nothing while saving.
        compare(shown, data.live ? 1 : 0)
        compare(t.session.toggles, data.live || !data.enabled ? 0 : 1)
    }

    function test_busyControllerDisablesTheCapsule() {
        var t = make({isImportingLibrary: true})
        verify(!t.capsule.enabled)
        mouseClick(t.capsule)
        compare(t.session.toggles, 0)
        t.session.isImportingLibrary = false
        t.session.isRemovingDownloadedModels = true
        verify(!t.capsule.enabled)
        t.session.isRemovingDownloadedModels = false
        verify(t.capsule.enabled)
    }

    function test_pauseAndStopButtons() {
        var t = make({phase: "recording"})
        var pause = findChild(t.control, "pauseButton"), stop = findChild(t.control, "stopButton")
        compare(pause.Accessible.name, "Pause Recording")
        compare(findChild(pause, "symbol").name, "pause.fill")
        compare(stop.Accessible.name, "Stop Recording")
        mouseClick(pause)
        compare(t.session.pauses, 1)
        // Stop stops, never toggles: the toggle would start a recording if the phase had moved on.
        mouseClick(stop)
        compare(t.session.stops, 1)
        compare(t.session.toggles, 0)
        t.session.isChangingPause = true
        verify(!pause.enabled)
        mouseClick(pause)
        compare(t.session.pauses, 1)
        // The circular buttons take clicks only inside their circle.
        t.session.isChangingPause = false
        mouseClick(pause, 2, 2)
        compare(t.session.pauses, 1)
        t.session.isPaused = true
        compare(pause.Accessible.name, "Resume Recording")
        compare(findChild(pause, "symbol").name, "play.fill")
        // The buttons go when the recording moves on to saving.
        t.session.phase = "finishing"
        verify(!pause.visible)
        verify(!stop.visible)
    }
}
