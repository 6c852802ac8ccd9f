import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "MenuBarView"
    width: 330
    height: 700
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: panelComponent; FakePanel {} }
    Component { id: viewComponent; MenuBarView { reduceMotion: true } }
    Component { id: historyComponent; LevelHistory {} }
    Component {
        id: floatingComponent
        QtObject {
            property bool isWanted: false
            property var places: []
            function toggleWanted(place) { places = places.concat([place]); isWanted = !isWanted }
        }
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function make(properties) {
        var panel = createTemporaryObject(panelComponent, testCase, properties || {})
        var view = createTemporaryObject(viewComponent, testCase, {panel: panel})
        return {panel: panel, view: view}
    }

    function recent(count) {
        var rows = []
        var titles = ["Design review", "1:1 with Sam", "Weekly planning", "Customer call", "Retro", "Standup", "Demo"]
        for (var i = 0; i < count; ++i)
            rows.push({id: "id-" + i, title: titles[i], timeText: i === 0 ? "Today 2:05 PM" : i === 1 ? "Yesterday 9:30 AM" : "Mar " + (10 - i) + " 4:15 PM",
                       durationText: i === 2 ? "" : (12 + i * 7) + "m", notTranscribed: i === 1, appName: i === 3 ? "Zoom" : "",
                       // Zoom and Discord are installed for the tests, with their own icons.
                       meeting: [{app: "zoom"}, {app: "slack", laterOrigins: [{app: "discord"}]}, {capture: "room"},
                                 {app: "discord"}, {app: "googleMeet"}, {}, {app: "facetime"}][i]})
        return rows
    }

    function secondsAgo(seconds) { return new Date(Date.now() - seconds * 1000) }

    function levels(history) {
        for (var i = 0; i < 80; ++i)
            history.record(0.05 + 0.3 * Math.abs(Math.sin(i / 5)), 0.2 * Math.abs(Math.cos(i / 7)), false)
    }

    function test_idleShowsOnlyTheEssentials() {
        var t = make()
        var view = t.view
        compare(findChild(view, "statusLine").text, "Ready · Everything stays on this computer")
        verify(findChild(view, "recordControl").visible)
        // The recording's parts are not even made.
        verify(!findChild(view, "recordingBlock"))
        verify(!findChild(view, "errorRow").visible)
        verify(!findChild(view, "processingSection").visible)
        verify(!findChild(view, "recentSection").visible)
        verify(findChild(view, "ring").visible)
        verify(!findChild(view, "liveRing"))
        compare(findChild(findChild(view, "recordControl"), "capsule").Accessible.name, "New Recording")
        compare(findChild(view, "openButton").Accessible.name, "Open Corvanel")
        compare(findChild(view, "quitButton").Accessible.name, "Quit Corvanel")
        shot(view, "panel-idle")

        mouseClick(findChild(view, "openButton"))
        mouseClick(findChild(view, "quitButton"))
        mouseClick(findChild(view, "settingsButton"))
        compare(t.panel.timesCalled("openLibrary"), 1)
        compare(t.panel.timesCalled("quit"), 1)
        compare(t.panel.timesCalled("openSettings"), 1)
    }

    function test_settingsTipShowsInsideTheWindowAfterAMoment() {
        var t = make()
        var button = findChild(t.view, "settingsButton")
        var tip = findChild(button, "hoverTip")
        tip.delay = 20
        mouseMove(button, 13, 13)
        verify(!tip.visible)
        tryVerify(function() { return tip.visible })
        compare(findChild(tip, "tipText").text, "Settings")
        // The button sits at the window's trailing edge; the tip is drawn below it and kept inside.
        var at = tip.mapToItem(null, 0, 0)
        verify(at.x >= 0 && at.x + tip.width <= tip.parent.width, at.x + " + " + tip.width)
        verify(at.y >= button.mapToItem(null, 0, button.height).y)
        shot(t.view, "panel-settings-tip")
        mouseMove(t.view, 5, 200)
        verify(!tip.visible)
    }

    function test_recordingShowsTheBlock() {
        var history = createTemporaryObject(historyComponent, testCase)
        levels(history)
        var t = make({phase: "recording", statusLine: "Recording your mic and computer audio", recordingStart: secondsAgo(65),
                      levelHistory: history, captionsPill: "Captions starting", recentRows: recent(3),
                      processingRows: [{id: "p", title: "Earlier call", hasStatus: true, fraction: 0.3, percentText: "30%", stageTitle: "Transcribing your voice"}]})
        var view = t.view
        var block = findChild(view, "recordingBlock")
        verify(block.visible)
        verify(!findChild(view, "recordControl").visible || findChild(view, "recordControl").parent !== view)
        verify(findChild(view, "liveRing").visible)
        verify(!findChild(view, "liveRing").isPaused)
        verify(/^1:0[56]$/.test(findChild(block, "elapsed").text), findChild(block, "elapsed").text)
        compare(findChild(block, "elapsed").color, Theme.primary)
        verify(findChild(block, "captionsPill").visible)
        compare(findChild(block, "meter").opacity, 1)
        // Recent is for idle only; Processing shows in every phase.
        verify(!findChild(view, "recentSection").visible)
        verify(findChild(view, "processingSection").visible)
        // Without a floating-captions controller there is no switch.
        verify(!findChild(block, "floatingSwitch").visible)
        var control = findChild(block, "recordControl")
        compare(findChild(control, "capsule").Accessible.name, "Recording")
        compare(findChild(control, "capsule").Accessible.description, "Show the recording")
        shot(view, "panel-recording")

        // The capsule shows the recording; the round buttons pause and stop.
        mouseClick(findChild(control, "capsule"))
        compare(t.panel.timesCalled("showLive"), 1)
        compare(t.panel.timesCalled("toggleRecording"), 0)
        mouseClick(findChild(control, "pauseButton"))
        compare(t.panel.timesCalled("togglePause"), 1)
        mouseClick(findChild(control, "stopButton"))
        compare(t.panel.timesCalled("stopRecording"), 1)
        compare(t.panel.timesCalled("toggleRecording"), 0)
    }

    function test_captionsPill_data() {
        return [
            {tag: "none", title: "", warning: false, shown: false},
            {tag: "starting", title: "Captions starting", warning: false, shown: true},
            {tag: "paused", title: "Captions paused", warning: true, shown: true},
        ]
    }

    function test_captionsPill(data) {
        var t = make({phase: "recording", recordingStart: secondsAgo(5), captionsPill: data.title, captionsPillIsWarning: data.warning})
        var pill = findChild(t.view, "captionsPill")
        compare(pill.visible, data.shown)
        if (data.shown) {
            compare(findChild(pill, "title").text, data.title)
            compare(pill.tint, data.warning ? Theme.appAmber : Theme.secondary)
        }
    }

    function test_pausedStopsTheTimerAndDimsTheMeter() {
        var start = secondsAgo(100)
        var t = make({phase: "recording", isPaused: true, statusLine: "Paused · Nothing is being recorded",
                      recordingStart: start, pausedAt: new Date(start.getTime() + 30000)})
        var view = t.view
        var block = findChild(view, "recordingBlock")
        compare(findChild(view, "statusLine").text, "Paused · Nothing is being recorded")
        compare(findChild(block, "elapsed").text, "0:30")
        compare(findChild(block, "elapsed").color, Theme.secondary)
        compare(findChild(block, "meter").opacity, 0.4)
        verify(findChild(view, "liveRing").isPaused)
        var control = findChild(block, "recordControl")
        compare(findChild(control, "capsule").Accessible.name, "Paused")
        compare(findChild(control, "pauseButton").Accessible.name, "Resume Recording")
        compare(findChild(findChild(control, "pauseButton"), "symbol").name, "play.fill")
        shot(view, "panel-paused")
        // On resume the effective start has moved by the pause, so the timer goes on from 0:30.
        t.panel.recordingStart = secondsAgo(30)
        t.panel.isPaused = false
        t.panel.pausedAt = undefined
        tryVerify(function() { return /^0:3[01]$/.test(findChild(block, "elapsed").text) })
        compare(findChild(block, "elapsed").color, Theme.primary)
    }

    function test_elapsedTextCountsHours() {
        var t = make({phase: "recording"})
        var block = findChild(t.view, "recordingBlock")
        compare(block.elapsedText(0), "0:00")
        compare(block.elapsedText(59.9), "0:59")
        compare(block.elapsedText(605), "10:05")
        compare(block.elapsedText(3723), "1:02:03")
        compare(block.elapsedText(-3), "0:00")
    }

    function test_floatingCaptionsSwitch() {
        var floating = createTemporaryObject(floatingComponent, testCase)
        var t = make({phase: "recording", recordingStart: secondsAgo(5), floating: floating})
        var row = findChild(findChild(t.view, "recordingBlock"), "floatingSwitch")
        verify(row.visible)
        var toggle = findChild(row, "switch")
        verify(!toggle.checked)
        mouseClick(toggle)
        compare(floating.places, ["a menu"])
        verify(toggle.checked)
        shot(t.view, "panel-floating-captions")
        // The switch follows the controller, also when it changes by itself.
        floating.isWanted = false
        verify(!toggle.checked)
        // Space on the focused switch flips the controller's wish; its state is read out as a check box's.
        toggle.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(floating.places, ["a menu", "a menu"])
        verify(toggle.checked)
        compare(toggle.Accessible.role, Accessible.CheckBox)
        verify(toggle.Accessible.checked)
    }

    function test_errorWithRecovery() {
        var t = make({errorMessage: "Corvanel couldn’t use the microphone. Allow access in the sound settings.",
                      errorRecoveryTitle: "Open Sound Settings", recentRows: recent(2)})
        var row = findChild(t.view, "errorRow")
        verify(row.visible)
        verify(findChild(row, "recoveryButton").visible)
        compare(findChild(row, "recoveryButton").Accessible.name, "Open Sound Settings")
        shot(t.view, "panel-error")
        mouseClick(findChild(row, "recoveryButton"))
        compare(t.panel.timesCalled("openRecovery"), 1)
        verify(!row.visible)

        t.panel.errorMessage = "The recording could not be saved."
        verify(row.visible)
        verify(!findChild(row, "recoveryButton").visible)
        mouseClick(findChild(row, "dismissButton"))
        compare(t.panel.timesCalled("dismissError"), 1)
        verify(!row.visible)
    }

    function test_aLongErrorIsCutAtFiveLines() {
        var text = ""
        for (var i = 0; i < 40; ++i)
            text += "The sound server stopped answering. "
        var t = make({errorMessage: text})
        var message = findChild(findChild(t.view, "errorRow"), "message")
        compare(message.lineCount, 5)
        verify(message.truncated)
    }

    function test_processingRows() {
        var t = make({processingRows: [
            {id: "half", title: "Quarterly review", hasStatus: true, fraction: 0.5, percentText: "50%", stageTitle: "Transcribing the meeting"},
            {id: "unknown", title: "Hiring sync", hasStatus: true, fraction: undefined, percentText: "", stageTitle: "Loading the speech model"},
            {id: "none", title: "Without a status", hasStatus: false, fraction: undefined, percentText: "", stageTitle: ""},
        ], recentRows: recent(2)})
        var section = findChild(t.view, "processingSection")
        verify(section.visible)
        compare(findChild(section, "sectionTitle").text, "Processing")
        var rows = findChild(section, "rows")
        compare(rows.count, 3)
        var half = rows.itemAt(0), unknown = rows.itemAt(1), none = rows.itemAt(2)
        compare(findChild(half, "ring").progress, 0.5)
        verify(!findChild(half, "ring").spins)
        verify(findChild(half, "percent").visible)
        compare(findChild(half, "percent").text, "50%")
        compare(findChild(half, "stage").text, "Transcribing the meeting")
        verify(findChild(unknown, "ring").spins)
        verify(!findChild(unknown, "percent").visible)
        verify(findChild(unknown, "stage").visible)
        verify(findChild(none, "ring").spins)
        verify(!findChild(none, "stage").visible)
        compare(findChild(half, "button").Accessible.name, "Quarterly review")
        shot(t.view, "panel-processing")
        mouseClick(findChild(unknown, "button"))
        compare(t.panel.openedMeetings, ["unknown"])
    }

    function test_fourRecentOfSeven() {
        var t = make({recentRows: recent(4)})
        var section = findChild(t.view, "recentSection")
        verify(section.visible)
        compare(findChild(section, "sectionTitle").text, "Recent")
        var rows = findChild(section, "rows")
        compare(rows.count, 4)
        compare(findChild(rows.itemAt(0), "button").Accessible.name, "Design review")
        compare(findChild(rows.itemAt(0), "button").Accessible.description, "Today 2:05 PM, 12m")
        verify(!findChild(rows.itemAt(0), "notTranscribed").visible)
        verify(findChild(rows.itemAt(1), "notTranscribed").visible)
        verify(!findChild(rows.itemAt(2), "duration").visible)
        verify(findChild(rows.itemAt(0), "appIcon").visible)
        shot(t.view, "panel-recent")

        t.panel.showsAppIcon = false
        verify(!findChild(rows.itemAt(0), "appIcon").visible)
        var title = findChild(rows.itemAt(0), "title")
        var button = findChild(rows.itemAt(0), "button")
        // Without the icon the text starts at the row's leading edge (inside the button's padding).
        tryVerify(function() { return title.mapToItem(button, 0, 0).x === button.leftPadding })

        // Starting and finishing hide Recent.
        t.panel.phase = "starting"
        verify(!section.visible)
        t.panel.phase = "finishing"
        verify(!section.visible)
        verify(findChild(t.view, "recordControl").visible)
    }

    function test_rowsLightUnderThePointerAndClickAnywhere() {
        var t = make({recentRows: recent(1)})
        var row = findChild(findChild(t.view, "recentSection"), "rows").itemAt(0)
        var button = findChild(row, "button")
        var highlight = findChild(button, "highlight")
        compare(highlight.color.a, 0)
        mouseMove(button, button.width - 4, button.height / 2)
        tryVerify(function() { return Math.abs(highlight.color.a - 0.07 * Theme.primary.a) < 0.01 })
        mousePress(button, button.width - 4, button.height / 2)
        verify(Math.abs(highlight.color.a - 0.12 * Theme.primary.a) < 0.01)
        mouseRelease(button, button.width - 4, button.height / 2)
        // Beside the text, at the far end of the row, the click still opens the meeting.
        compare(t.panel.openedMeetings, ["id-0"])
        mouseMove(t.view, 5, 5)
        tryVerify(function() { return highlight.color.a === 0 })
    }

    function test_focusGoesToTheRecordControlAndRingsWaitForTab() {
        var t = make({recentRows: recent(2)})
        var view = t.view
        view.forceActiveFocus()
        view.focusRecordControl()
        var capsule = findChild(findChild(view, "recordControl"), "capsule")
        verify(capsule.activeFocus)
        var ring = findChild(capsule, "focusRing")
        verify(!ring.visible)
        view.showsFocusRing = true
        verify(ring.visible)
        // Space on the focused control starts a recording.
        keyClick(Qt.Key_Space)
        compare(t.panel.timesCalled("toggleRecording"), 1)
        // Tab moves the focus on as Qt Quick moves it.
        keyClick(Qt.Key_Tab)
        verify(!capsule.activeFocus)
        verify(!ring.visible)

        // While recording, the block's own control takes the focus.
        t.panel.phase = "recording"
        view.focusRecordControl()
        verify(findChild(findChild(findChild(view, "recordingBlock"), "recordControl"), "capsule").activeFocus)
    }

    function test_shortcutsDoWhatTheTipsSay_data() {
        return [
            {tag: "idle", phase: "idle", toggles: 1, pauses: 0},
            {tag: "starting", phase: "starting", toggles: 1, pauses: 0},
            {tag: "recording", phase: "recording", toggles: 1, pauses: 1},
            {tag: "finishing", phase: "finishing", toggles: 0, pauses: 0},
        ]
    }

    function test_shortcutsDoWhatTheTipsSay(data) {
        var t = make({phase: data.phase})
        t.view.forceActiveFocus()
        keyClick(Qt.Key_R, Qt.ControlModifier)
        compare(t.panel.timesCalled("toggleRecording"), data.toggles)
        keyClick(Qt.Key_R, Qt.ControlModifier | Qt.AltModifier)
        compare(t.panel.timesCalled("togglePause"), data.pauses)
        compare(t.panel.timesCalled("toggleRecording"), data.toggles)
    }
}
