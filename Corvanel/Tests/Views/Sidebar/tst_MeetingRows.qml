import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "MeetingRows"
    width: 320
    height: 240
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    // The sidebar's column behind each row, so the screenshots show it as it stands there.
    Rectangle {
        id: column
        width: 300
        height: 200
        color: Theme.appCanvas
    }

    Component {
        id: sessionComponent
        QtObject {
            property string phase: "idle"
            property bool isPaused: false
            property var recordingStart: undefined
            property var pausedAt: undefined
            property string liveTitle: ""
            property var levelHistory: null
        }
    }
    Component {
        id: actionsComponent
        QtObject {
            property var shown: []
            property var transcribed: []
            property var deleted: []
            property int issueReveals: 0
            function showInFiles(id) { shown.push(id); shown = shown }
            function transcribeAgain(id) { transcribed.push(id); transcribed = transcribed }
            function requestDelete(id) { deleted.push(id); deleted = deleted }
            function showIssuesInFiles() { issueReveals += 1 }
        }
    }
    Component { id: liveComponent; LiveSection { width: 280; reduceMotion: true } }
    Component { id: rowComponent; MeetingRow { width: 280 } }
    Component { id: issueComponent; LibraryIssueRow { width: 280 } }
    Component { id: headerComponent; DayHeader { reduceMotion: true } }
    Component { id: daysComponent; QtObject { property var marked: undefined } }

    function save(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name.replace(/[ ,]+/g, "-") + ".png")
    }

    function cleanup() { Theme.dark = false }

    function test_liveRow_data() {
        return [
            {tag: "starting", phase: "starting", text: "busyText", shows: "Getting ready…"},
            {tag: "recording", phase: "recording", text: "status", shows: "Recording"},
            {tag: "paused", phase: "recording", paused: true, text: "status", shows: "Paused"},
            {tag: "saving", phase: "finishing", text: "busyText", shows: "Saving…"},
            {tag: "selected", phase: "recording", selected: true, text: "status", shows: "Recording"},
        ]
    }

    function test_liveRow(data) {
        for (var dark of [false, true]) {
            Theme.dark = dark
            var start = new Date(Date.now() - (3600 + 5 * 60 + 12) * 1000)
            var session = createTemporaryObject(sessionComponent, testCase, {
                phase: data.phase, isPaused: data.paused === true, liveTitle: "Quarterly review",
                recordingStart: data.phase === "recording" ? start : undefined,
                pausedAt: data.paused ? new Date(start.getTime() + (3600 + 5 * 60 + 12) * 1000) : undefined})
            var section = createTemporaryObject(liveComponent, column, {session: session, isSelected: data.selected === true})
            var row = findChild(section, "liveRow")
            verify(section.visible)
            compare(findChild(row, data.text).text, data.shows)
            if (data.phase === "recording") {
                var timer = findChild(row, "timer")
                compare(timer.text, "1:05:12")
                compare(findChild(row, "liveTitle").text, "Quarterly review")
                compare(timer.color, data.selected ? Theme.secondary : data.paused ? Theme.appAmber : Theme.appRed)
                compare(row.Accessible.name, data.shows + ", 1:05:12, Quarterly review")
            } else {
                compare(row.Accessible.name, data.shows)
            }
            save(section, "live-row-" + data.tag + (dark ? "-dark" : "-light"))
            section.destroy()
        }
    }

    function test_pausedTimerStandsStill() {
        var start = new Date(Date.now() - 65 * 1000)
        var session = createTemporaryObject(sessionComponent, testCase, {
            phase: "recording", isPaused: true, recordingStart: start, pausedAt: new Date(start.getTime() + 60 * 1000)})
        var row = findChild(createTemporaryObject(liveComponent, column, {session: session}), "liveRow")
        compare(findChild(row, "timer").text, "0:01:00")
        // Past a tick of the running timer's second.
        wait(1100)
        compare(findChild(row, "timer").text, "0:01:00")
        // Resumed, it counts on from there: the start has moved later by the pause.
        session.recordingStart = new Date(Date.now() - 60 * 1000)
        session.pausedAt = undefined
        session.isPaused = false
        tryVerify(function() { return findChild(row, "timer").text !== "0:01:00" }, 60000)
        compare(findChild(row, "timer").color, Theme.appRed)
    }

    function test_liveSectionIdleAndWithoutTitle() {
        var session = createTemporaryObject(sessionComponent, testCase, {phase: "idle"})
        var section = createTemporaryObject(liveComponent, column, {session: session})
        verify(!section.visible)
        compare(section.implicitHeight, 0)
        session.phase = "recording"
        session.recordingStart = new Date()
        verify(section.visible)
        verify(!findChild(section, "liveTitle").visible)
    }

    function test_meetingRow_data() {
        return [
            {tag: "enhanced", facts: {title: "Weekly planning", app: "zoom"}, trailing: "31m", pill: ""},
            {tag: "not transcribed", facts: {state: "needsTranscription"}, pill: "Not transcribed"},
            {tag: "no playback", facts: {state: "transcribed", app: "zoom"}, pill: "No playback"},
            {tag: "processing with fraction", facts: {state: "transcribed", stage: true, fraction: 0.42}, trailing: "31m", percent: "42%"},
            {tag: "processing without fraction", facts: {state: "needsTranscription", stage: true}, trailing: "31m", percent: ""},
            {tag: "processing selected", facts: {state: "needsTranscription", stage: true, selected: true}, trailing: "31m", percent: ""},
            {tag: "selected pill", facts: {state: "needsTranscription", selected: true}, pill: "Not transcribed"},
            {tag: "highlights", facts: {title: "Budget review", showsDay: true, query: "budget", matchesName: true, lineCount: 3,
                                        moment: "Then we looked at the budget for next year and agreed"}, trailing: "3 matches", match: true},
            {tag: "match without moment", facts: {query: "budget", lineCount: 2}, trailing: "2 matches"},
        ]
    }

    function test_meetingRow(data) {
        for (var dark of [false, true]) {
            Theme.dark = dark
            var facts = Object.assign({highlight: Theme.primary}, data.facts)
            var row = createTemporaryObject(rowComponent, column, {row: fixtures.meetingRow(facts)})
            compare(findChild(row, "pill").visible, data.pill !== undefined && data.pill !== "")
            if (data.pill)
                compare(findChild(row, "pill").title, data.pill)
            compare(findChild(row, "trailing").visible, data.trailing !== undefined)
            if (data.trailing)
                compare(findChild(row, "trailing").text, data.trailing)
            compare(findChild(row, "processing").visible, data.percent !== undefined)
            if (data.percent !== undefined) {
                compare(findChild(row, "percent").visible, data.percent !== "")
                compare(findChild(row, "processingRing").spins, data.percent === "" && !data.facts.selected)
                compare(findChild(row, "processingRing").light, data.facts.selected ? "off" : "amber")
                compare(findChild(row, "stage").color, data.facts.selected ? Theme.secondary : Theme.appTeal)
            }
            compare(findChild(row, "matchLine").visible, data.match === true)
            compare(findChild(row, "title").textFormat, data.facts.matchesName ? Text.StyledText : Text.PlainText)
            verify(row.Accessible.name.indexOf(data.facts.title || "Weekly planning") === 0)
            save(row, "meeting-row-" + data.tag + (dark ? "-dark" : "-light"))
            row.destroy()
        }
    }

    function test_rowMenu_data() {
        return [
            {tag: "idle meeting", facts: {}, enabled: true},
            {tag: "being recorded", facts: {busy: true}, enabled: false},
            {tag: "processed", facts: {stage: true}, enabled: false},
        ]
    }

    function test_rowMenu(data) {
        var actions = createTemporaryObject(actionsComponent, testCase)
        var row = createTemporaryObject(rowComponent, column, {row: fixtures.meetingRow(data.facts), actions: actions})
        compare(findChild(row, "menu"), null, "the menu is made only when first opened")
        row.forceActiveFocus()
        keyClick(Qt.Key_Menu)
        var menu = findChild(row, "menu")
        verify(menu)
        tryCompare(menu, "opened", true, 60000)
        compare(menu.itemAt(0).text, "Show in Files")
        verify(menu.itemAt(0).enabled)
        compare(menu.itemAt(1).text, "Transcribe Again")
        compare(menu.itemAt(1).enabled, data.enabled)
        compare(menu.itemAt(3).text, "Delete…")
        compare(menu.itemAt(3).enabled, data.enabled)
        save(testCase, "meeting-row-menu-" + data.tag)
        menu.itemAt(0).triggered()
        compare(actions.shown, [row.row.id])
        if (data.enabled) {
            menu.itemAt(1).triggered()
            menu.itemAt(3).triggered()
            compare(actions.transcribed, [row.row.id])
            compare(actions.deleted, [row.row.id])
        }
        menu.close()
        tryCompare(menu, "visible", false, 60000)
        // Shift+F10 opens it as well, and so does a right click.
        row.forceActiveFocus()
        keyClick(Qt.Key_F10, Qt.ShiftModifier)
        tryCompare(menu, "opened", true, 60000)
        menu.close()
        tryCompare(menu, "visible", false, 60000)
        mouseClick(row, 40, 10, Qt.RightButton)
        tryCompare(menu, "opened", true, 60000)
        menu.close()
        tryCompare(menu, "visible", false, 60000)
        row.destroy()
        frames.drawn(column)
    }

    function test_issueRow_data() {
        return [
            {tag: "one issue", issues: [{folder: "A.meeting", reason: "details are missing"}],
             headline: "1 meeting can’t be opened", help: "A.meeting: details are missing"},
            {tag: "two issues", issues: [{folder: "B.meeting", reason: "details can’t be read"},
                                          {folder: "A.meeting", reason: "folder and meeting IDs disagree"}],
             headline: "2 meetings can’t be opened", help: "B.meeting: details can’t be read\nA.meeting: folder and meeting IDs disagree"},
        ]
    }

    function test_issueRow(data) {
        var actions = createTemporaryObject(actionsComponent, testCase)
        for (var dark of [false, true]) {
            Theme.dark = dark
            var row = createTemporaryObject(issueComponent, column, {issues: data.issues, actions: actions})
            compare(findChild(row, "headline").text, data.headline)
            compare(findChild(row, "note").text, "Files were left untouched. Show in Files")
            compare(row.help, data.help)
            compare(row.Accessible.name, data.headline + ", Files were left untouched. Show in Files")
            mouseMove(row, 20, 10)
            var tip = findChild(row, "tip")
            tryCompare(tip, "waited", true, 60000)
            save(column, "issue-row-" + data.tag + (dark ? "-dark" : "-light"))
            mouseClick(row, 20, 10)
            mouseMove(column, 290, 190)
            row.destroy()
        }
        compare(actions.issueReveals, 2)
    }

    function test_dayHeader() {
        var monday = new Date(2026, 11, 14), tuesday = new Date(2026, 11, 15)
        var days = createTemporaryObject(daysComponent, testCase)
        for (var dark of [false, true]) {
            Theme.dark = dark
            var header = createTemporaryObject(headerComponent, column, {day: monday, title: "Monday, December 14", listDays: days})
            compare(header.Accessible.role, Accessible.Heading)
            compare(header.Accessible.name, "Monday, December 14")
            verify(findChild(header, "mark").Accessible.ignored)
            days.marked = undefined
            verify(!findChild(header, "mark").visible)
            days.marked = tuesday
            verify(!findChild(header, "mark").visible)
            days.marked = new Date(2026, 11, 14)
            verify(findChild(header, "mark").visible)
            compare(findChild(header, "mark").opacity, 1)
            save(header, "day-header-marked" + (dark ? "-dark" : "-light"))
            days.marked = undefined
            save(header, "day-header" + (dark ? "-dark" : "-light"))
            header.destroy()
        }
    }
}
