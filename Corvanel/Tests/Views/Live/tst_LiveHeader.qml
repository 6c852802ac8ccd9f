import QtQuick
import QtQuick.Window
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "LiveHeader"
    width: 1000
    height: 520
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: modelComponent; FakeLiveHeader {} }
    Component { id: historyComponent; LevelHistory {} }
    Component {
        id: headerComponent
        Rectangle {
            property alias header: header
            property alias model: header.model
            width: 760
            height: Math.max(header.implicitHeight, 10)
            color: Theme.appCanvas
            LiveHeader {
                id: header
                width: parent.width
                height: implicitHeight
                reduceMotion: true
            }
        }
    }
    Component {
        id: windowComponent
        Window {
            property alias header: header
            property alias model: header.model
            width: 700
            height: 360
            LiveHeader {
                id: header
                width: parent.width
                reduceMotion: true
            }
        }
    }

    // Headers go before the models they read.
    property var holders: []
    function cleanup() {
        for (var i = holders.length - 1; i >= 0; --i)
            holders[i].destroy()
        holders = []
    }

    function history(speaking) {
        var made = createTemporaryObject(historyComponent, testCase)
        for (var i = 0; i < 120; ++i)
            // A silent microphone seems so once the other side has been quiet for long enough too.
            made.record(speaking ? 0.05 + 0.3 * Math.abs(Math.sin(i / 5)) : 0.0005,
                        speaking || i < 20 ? 0.2 * Math.abs(Math.cos(i / 7)) : 0, false)
        return made
    }
    function make(modelProperties, frame) {
        var model = createTemporaryObject(modelComponent, testCase, modelProperties || {})
        if (!model.levelHistory)
            model.levelHistory = history(true)
        var holder = headerComponent.createObject(testCase, Object.assign({model: model}, frame || {}))
        holders.push(holder)
        return {model: model, holder: holder, header: holder.header,
                child: function(name) { return findChild(holder.header, name) }}
    }
    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function test_sidePaddingAndWidthFollowThePage_data() {
        return [
            {tag: "619 points: compact", width: 619, x: 24, content: 571},
            {tag: "620 points", width: 620, x: 44, content: 532},
            {tag: "848 points", width: 848, x: 44, content: 760},
            {tag: "1000 points: 848 centred", width: 1000, x: 76 + 44, content: 760},
        ]
    }
    function test_sidePaddingAndWidthFollowThePage(data) {
        var t = make({}, {width: data.width})
        var content = t.child("content")
        compare(content.x, data.x)
        compare(content.width, data.content)
        compare(content.y, 24)
        // The buttons keep to the content's trailing edge.
        var stop = t.child("stopButton")
        compare(stop.mapToItem(content, 0, 0).x + stop.width, data.content)
        if (data.width === 619)
            shot(t.holder, "live-header-compact")
    }

    function test_pausedFreezesTheTimeAndShowsOnlyThePausedNote() {
        var silent = history(false)
        verify(silent.microphoneSeemsSilent)
        var start = new Date(Date.now() - 3723000)
        var t = make({isPaused: true, recordingStart: start, pausedAt: new Date(start.getTime() + 1805000),
                      levelHistory: silent, muteUnseenMeetingApp: "Zoom"})
        var tag = t.child("stateTag")
        compare(tag.text, "Paused")
        compare(tag.color, Theme.appAmber)
        var elapsed = t.child("elapsed")
        compare(elapsed.text, "0:30:05")
        compare(elapsed.color, Theme.secondary)
        compare(elapsed.Accessible.name, "Time recorded")
        wait(1100)
        compare(elapsed.text, "0:30:05")
        compare(t.child("meter").opacity, 0.4)
        verify(t.child("pausedNote").visible)
        verify(!t.child("silentHint").visible)
        verify(!t.child("muteUnseenNote").visible)
        compare(t.child("pauseButton").text, "Resume")
        shot(t.holder, "live-header-paused")

        t.model.isPaused = false
        t.model.pausedAt = new Date(NaN)
        compare(tag.text, "Recording")
        compare(tag.color, Theme.appRed)
        compare(elapsed.color, Theme.primary)
        compare(t.child("meter").opacity, 1)
        verify(!t.child("pausedNote").visible)
        verify(t.child("silentHint").visible)
        verify(t.child("muteUnseenNote").visible)
        compare(t.child("pauseButton").text, "Pause")
    }

    function test_theTimeCountsOnceASecondWithHours() {
        var t = make({recordingStart: new Date(Date.now() - 65000)})
        var elapsed = t.child("elapsed")
        // How many seconds a loaded machine lets pass before each look is its own: the text starts at 1:05
        // or a moment later, with the hours, and moves on.
        var first = elapsed.text
        verify(/^0:01:0\d$/.test(first) && first >= "0:01:05", first)
        tryVerify(function() { return elapsed.text !== first }, 5000)
        verify(/^0:01:\d\d$/.test(elapsed.text) && elapsed.text > first, elapsed.text)
        t.model.recordingStart = new Date(NaN)
        verify(!elapsed.visible)
    }

    function test_notesOfARunningRecording() {
        var t = make({levelHistory: history(false), muteUnseenMeetingApp: "Microsoft Teams",
                      captionsPillTitle: "Captions paused", captionsPillWarns: true,
                      namingPillTitle: "Allow Corvanel to name people", namingPillSymbol: "person.2",
                      namingPillWarns: true, namingPillAsks: true})
        verify(t.child("silentHint").visible)
        compare(findChild(t.child("silentHint"), "label").text,
                "Your microphone seems silent. Check the input in the sound settings.")
        compare(findChild(t.child("muteUnseenNote"), "text").text,
                "Corvanel can’t see whether you’re muted in Microsoft Teams, so it keeps your microphone.")
        compare(t.child("captionsPill").tint, Theme.appAmber)
        verify(t.child("captionsNote").visible)
        shot(t.holder, "live-header-notes")

        var naming = t.child("namingPill")
        compare(naming.Accessible.role, Accessible.Button)
        mouseClick(naming)
        compare(t.model.namingAsks, 1)
        // A pill that only informs is no button.
        t.holder.forceActiveFocus()
        t.model.namingPillAsks = false
        t.model.namingPillTitle = "Names from Zoom · 3 people"
        mouseClick(naming)
        compare(t.model.namingAsks, 1)
        t.model.namingPillTitle = ""
        verify(!naming.visible)
        t.model.captionsPillTitle = ""
        verify(!t.child("captionsPill").visible)
    }

    function test_gotItHidesTheNoteForGood() {
        var t = make()
        var note = t.child("captionsNote")
        verify(note.visible)
        verify(note.height > 0)
        mouseClick(findChild(note, "gotIt"))
        verify(t.model.understandsLiveCaptions)
        tryCompare(note, "visible", false)
        compare(note.implicitHeight, 0)
        // Another recording's header over the same stored setting.
        var next = headerComponent.createObject(testCase, {model: t.model})
        holders.push(next)
        verify(!findChild(next.header, "captionsNote").visible)
        // Captions that are not starting or ready show no note at all.
        var inactive = make({showsCaptionsNote: false})
        verify(!inactive.child("captionsNote").visible)
    }

    function test_titleFieldMirrorsTheStoredTitleUntilTheUserTypes() {
        var t = make()
        var field = t.child("titleField")
        compare(field.text, "Design review")
        t.model.meetingTitle = "Renamed elsewhere"
        compare(field.text, "Renamed elsewhere")

        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        t.model.meetingTitle = "Renamed again"
        compare(field.text, "ab")
        // Focus leaving commits what the user typed.
        t.holder.forceActiveFocus()
        compare(t.model.commits, ["ab"])
        compare(field.text, "ab")

        // Spaces only, then Return: the stored title comes back.
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        compare(t.model.commits, ["ab", "  "])
        compare(field.text, "Renamed again")

        // No meeting in the library list: no field.
        t.model.hasMeeting = false
        verify(!field.visible)
    }

    function test_pauseButtonFollowsTheStateAndAsksTheController_data() {
        return [
            {tag: "running", paused: false, changing: false, label: "Pause", enabled: true},
            {tag: "paused", paused: true, changing: false, label: "Resume", enabled: true},
            {tag: "changing while running", paused: false, changing: true, label: "Pause", enabled: false},
            {tag: "changing while paused", paused: true, changing: true, label: "Resume", enabled: false},
        ]
    }
    function test_pauseButtonFollowsTheStateAndAsksTheController(data) {
        var t = make({isPaused: data.paused, isChangingPause: data.changing})
        var button = t.child("pauseButton")
        compare(button.text, data.label)
        compare(button.enabled, data.enabled)
        mouseClick(button)
        compare(t.model.pauseToggles, data.enabled ? 1 : 0)
        mouseClick(t.child("stopButton"))
        compare(t.model.stops, 1)
    }

    function test_meterKeys_data() {
        return [
            {tag: "speaking", mutedIn: "", first: "You", tint: Theme.appTeal, firstActive: "Active", help: ""},
            {tag: "muted in Zoom", mutedIn: "Zoom", first: "Muted", tint: Theme.appAmber, firstActive: "Quiet",
             help: "While you’re muted in Zoom, Corvanel leaves your microphone out of the recording."},
        ]
    }
    function test_meterKeys(data) {
        var levels = createTemporaryObject(historyComponent, testCase)
        levels.record(0.3, 0.3, false)
        verify(levels.isMicrophoneActive && levels.isSystemActive)
        var t = make({levelHistory: levels, mutedMeetingApp: data.mutedIn})
        var microphone = findChild(t.child("meter"), "microphoneKey")
        compare(microphone.title, data.first)
        compare(microphone.tint, data.tint)
        compare(microphone.help, data.help)
        compare(microphone.Accessible.name, data.first)
        compare(microphone.Accessible.description, data.firstActive)
        var system = findChild(t.child("meter"), "systemKey")
        compare(system.title, "Meeting audio")
        compare(system.tint, Theme.speakerPalette[2])
        compare(system.Accessible.description, "Active")
        levels.record(0, 0, false)
        compare(system.Accessible.description, "Quiet")
        compare(microphone.Accessible.description, "Quiet")
    }

    function test_theSilentHintFollowsNinetyQuietLevels() {
        var levels = createTemporaryObject(historyComponent, testCase)
        var t = make({levelHistory: levels})
        var hint = t.child("silentHint")
        for (var i = 0; i < 89; ++i)
            levels.record(0.0019, 0.001, false)
        verify(!hint.visible)
        levels.record(0.0019, 0.001, false)
        verify(hint.visible)
        verify(hint.implicitHeight > 0)
        levels.record(0.002, 0.001, false)
        verify(!hint.visible)
        compare(hint.implicitHeight, 0)
    }

    function test_theWindowOnScreenRegistersThePageAsAViewer() {
        var model = createTemporaryObject(modelComponent, testCase, {levelHistory: history(true)})
        var window = windowComponent.createObject(testCase, {model: model})
        holders.push(window)
        var probe = findChild(window.header, "windowOnScreen")
        verify(!probe.isOnScreen)
        compare(model.onScreenCalls[model.onScreenCalls.length - 1], false)
        window.show()
        tryCompare(probe, "isOnScreen", true)
        compare(model.onScreenCalls[model.onScreenCalls.length - 1], true)
        window.showMinimized()
        tryCompare(probe, "isOnScreen", false)
        compare(model.onScreenCalls[model.onScreenCalls.length - 1], false)
        window.showNormal()
        tryCompare(probe, "isOnScreen", true)
        compare(model.onScreenCalls[model.onScreenCalls.length - 1], true)
        // Leaving the page unregisters it while the window stays visible.
        window.header.destroy()
        tryVerify(function() { return model.onScreenCalls[model.onScreenCalls.length - 1] === false })
        verify(window.visible)
    }
}
