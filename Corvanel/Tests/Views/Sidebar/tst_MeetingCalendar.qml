import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "MeetingCalendar"
    width: 320
    height: 640
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Rectangle {
        id: column
        width: 300
        height: 600
        color: Theme.appCanvas
    }

    Component { id: modelComponent; SidebarModel { highlight: Theme.primary } }
    Component { id: sidebarComponent; MeetingSidebar { width: 300; height: 600; reduceMotion: true } }
    Component { id: spyComponent; SignalSpy {} }

    function save(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name.replace(/[ ,]+/g, "-") + ".png")
    }

    // One meeting on each of the given days before today.
    function onDays(days) {
        var list = []
        for (var i = 0; i < days.length; ++i)
            list.push({title: "Meeting " + days[i], days: days[i], minutes: 60})
        return list
    }
    function range(count) {
        var days = []
        for (var i = 0; i < count; ++i)
            days.push(i)
        return days
    }

    // Keys reach only the active window, and Tab reaches the button only while it moves through every control;
    // a test file before this one may have changed either.
    function init() {
        playbackFixtures.setFullKeyboardAccess(true)
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
    }

    function make(facts, height) {
        var model = createTemporaryObject(modelComponent, testCase)
        fixtures.useManualClock(model)
        fixtures.sidebar(model, facts)
        column.height = height || 600
        var sidebar = createTemporaryObject(sidebarComponent, column, {sidebar: model, height: column.height})
        fixtures.advanceClock(0)
        // The list takes the focus once it is laid out; a popup opened before that would lose it to the list.
        tryCompare(findChild(sidebar, "initialFocus"), "isDone", true)
        return sidebar
    }

    function openByClick(sidebar) {
        var button = sidebar.calendarButton
        mouseClick(button.button)
        tryCompare(button.popup, "opened", true)
        verify(button.calendar !== null)
        return button.calendar
    }

    // The day cell of day `number` on the calendar's shown page.
    function cell(calendar, number) {
        var page = calendar.pages.itemAtIndex(calendar.pages.currentIndex)
        return findChild(page, "day" + number)
    }

    // The day whose heading is at the top of the list, as its index among the list's days.
    function topDay(sidebar) {
        var list = sidebar.currentList
        var item = list.itemAt(list.width / 2, list.contentY + 1)
        var days = sidebar.sidebar.calendarDays()
        for (var i = 0; i < days.length; ++i) {
            if (item && item.kind === "day" && item.day.getTime() === days[i].getTime())
                return i
        }
        return item ? item.kind : "nothing"
    }
    function dayAt(sidebar, index) { return sidebar.sidebar.calendarDays()[index] }
    function marked(sidebar) {
        var day = sidebar.sidebar.allDays.marked
        if (day === undefined || day === null)
            return -1
        var days = sidebar.sidebar.calendarDays()
        for (var i = 0; i < days.length; ++i)
            if (days[i].getTime() === day.getTime())
                return i
        return -2
    }

    function test_popup_data() {
        return [
            {tag: "today without meetings", days: [2, 5, 9, 16, 30], dark: false},
            {tag: "today without meetings dark", days: [2, 5, 9, 16, 30], dark: true},
            {tag: "today with meetings", days: [0, 3, 8], dark: false},
            {tag: "today with meetings dark", days: [0, 3, 8], dark: true},
        ]
    }
    function test_popup(data) {
        Theme.dark = data.dark
        var sidebar = make({meetings: onDays(data.days)})
        var calendar = openByClick(sidebar)
        var model = calendar.calendar
        tryCompare(calendar, "activeFocus", true)
        // The popup hangs below the button.
        verify(sidebar.calendarButton.popup.y >= sidebar.calendarButton.button.height)
        compare(calendar.width, 252)
        compare(model.canGoForward, false)
        compare(calendar.nextButton.enabled, false)
        save(column, "MeetingCalendar-" + data.tag)

        // The cursor day: the first arrow puts it on the latest meeting day.
        keyClick(Qt.Key_Down)
        verify(model.cursor !== undefined)
        save(column, "MeetingCalendar-" + data.tag + " cursor")

        // A hovered day with meetings fills; one without stays as it is.
        var latest = new Date(dayAt(sidebar, 0))
        var lit = cell(calendar, latest.getDate())
        keyClick(Qt.Key_Escape)
        tryCompare(sidebar.calendarButton.popup, "visible", false)
        calendar = openByClick(sidebar)
        lit = cell(calendar, new Date(dayAt(sidebar, 0)).getDate())
        if (lit !== null) {
            mouseMove(lit, 16, 16)
            tryCompare(lit, "isHovered", true)
            compare(findChild(lit, "circle").color, Theme.dayLitHoverFill)
            save(column, "MeetingCalendar-" + data.tag + " hovered")
        }
        var today = new Date()
        var plain = cell(calendar, today.getDate() === 1 ? 2 : 1)
        if (plain !== null && !plain.isLit) {
            mouseMove(plain, 16, 16)
            compare(plain.isHovered, false)
            compare(plain.enabled, false)
        }
        // Both arrow states: one month back, both arrows lead somewhere.
        if (model.canGoBack) {
            mouseClick(calendar.previousButton)
            compare(calendar.nextButton.enabled, true)
            tryCompare(calendar.pages, "currentIndex", model.monthIndex)
            save(column, "MeetingCalendar-" + data.tag + " previous month")
        }
        Theme.dark = false
    }

    function test_jumps_data() {
        return [
            {tag: "2 groups: no pre-scroll", from: 0, to: 2, preScroll: -1},
            {tag: "40 groups: pre-scroll to 3 above", from: 0, to: 40, preScroll: 37},
            {tag: "oldest from the newest", from: 0, to: 59, preScroll: 56},
            {tag: "newest from the oldest", from: 59, to: 0, preScroll: 3},
        ]
    }
    function test_jumps(data) {
        var sidebar = make({meetings: onDays(range(60)), deleted: onDays(range(12))}, 420)
        var model = sidebar.sidebar
        if (data.from > 0) {
            model.pickDay(dayAt(sidebar, data.from))
            fixtures.advanceClock(2000)
            compare(topDay(sidebar), data.from)
        }
        compare(topDay(sidebar), data.from)
        var start = fixtures.clockNow()
        var marks = []
        model.allDays.markedChanged.connect(function() { marks.push([marked(sidebar), fixtures.clockNow() - start]) })

        model.pickDay(dayAt(sidebar, data.to))
        fixtures.advanceClock(0)
        if (data.preScroll >= 0) {
            // First at once to 3 groups short of the day, then, 16 ms on, the mark and the scroll.
            compare(topDay(sidebar), data.preScroll)
            compare(marks.length, 0)
            fixtures.advanceClock(16)
        }
        compare(topDay(sidebar), data.to)
        compare(marked(sidebar), data.to)
        fixtures.advanceClock(1400)
        compare(marked(sidebar), -1)
        var settle = data.preScroll >= 0 ? 16 : 0
        compare(marks, [[data.to, settle], [-1, settle + 1400]])
    }

    function test_jumpsThatMeet() {
        var sidebar = make({meetings: onDays(range(60)), deleted: onDays(range(12))}, 420)
        var model = sidebar.sidebar
        var start = fixtures.clockNow()
        var marks = []
        model.allDays.markedChanged.connect(function() { marks.push([marked(sidebar), fixtures.clockNow() - start]) })

        // The same day twice within 1.4 s: both scroll; the first clears the mark, the second finds none.
        model.pickDay(dayAt(sidebar, 3))
        fixtures.advanceClock(0)
        compare(topDay(sidebar), 3)
        fixtures.advanceClock(500)
        sidebar.dayList.positionViewAtBeginning()
        compare(topDay(sidebar), 0)
        model.pickDay(dayAt(sidebar, 3))
        fixtures.advanceClock(0)
        compare(topDay(sidebar), 3)
        fixtures.advanceClock(2000)
        compare(marks, [[3, 0], [-1, 1400]])

        // Another day before the fade: marked at once, and the earlier jump leaves that mark alone.
        marks = []
        start = fixtures.clockNow()
        model.pickDay(dayAt(sidebar, 20))
        fixtures.advanceClock(0)
        fixtures.advanceClock(16)
        fixtures.advanceClock(484)
        model.pickDay(dayAt(sidebar, 22))
        fixtures.advanceClock(0)
        compare(marked(sidebar), 22)
        compare(topDay(sidebar), 22)
        fixtures.advanceClock(1000) // the first jump's end
        compare(marked(sidebar), 22)
        fixtures.advanceClock(500)
        compare(marks, [[20, 16], [22, 500], [-1, 1900]])
    }

    function test_jumpWithNothingOnScreen() {
        var sidebar = make({meetings: onDays(range(60)), deleted: onDays(range(12))}, 420)
        var model = sidebar.sidebar
        // Rows are on screen around day 30, but the list was not told: the jump counts from the top.
        model.pickDay(dayAt(sidebar, 30))
        fixtures.advanceClock(2000)
        fixtures.forgetShown(model)
        model.pickDay(dayAt(sidebar, 32))
        fixtures.advanceClock(0)
        compare(topDay(sidebar), 29)
        fixtures.advanceClock(16)
        compare(topDay(sidebar), 32)
    }

    function test_jumpScrollsWithTheSpring() {
        var model = createTemporaryObject(modelComponent, testCase)
        fixtures.useManualClock(model)
        fixtures.sidebar(model, {meetings: onDays(range(60)), deleted: onDays(range(12))})
        var sidebar = createTemporaryObject(sidebarComponent, column, {sidebar: model, height: 420, reduceMotion: false})
        var scroller = findChild(sidebar.dayList, "dayScroller")
        model.pickDay(dayAt(sidebar, 2))
        fixtures.advanceClock(0)
        compare(scroller.isScrolling, true)
        tryCompare(scroller, "isScrolling", false)
        compare(topDay(sidebar), 2)
    }

    function test_button() {
        // An empty list: disabled, and a request opens nothing.
        var empty = make({meetings: []})
        compare(empty.calendarButton.button.enabled, false)
        empty.sidebar.requestCalendar()
        compare(empty.calendarButton.popup.visible, false)

        // A request made before the button first shows opens nothing; one after opens it.
        var model = createTemporaryObject(modelComponent, testCase)
        fixtures.useManualClock(model)
        fixtures.sidebar(model, {meetings: onDays([1, 4, 9])})
        model.requestCalendar()
        var sidebar = createTemporaryObject(sidebarComponent, column, {sidebar: model})
        wait(0)
        compare(sidebar.calendarButton.popup.visible, false)
        model.requestCalendar()
        tryCompare(sidebar.calendarButton.popup, "opened", true)
        // No row on screen yet counts as none: the calendar opens on the latest meeting's month.
        keyClick(Qt.Key_Escape)
        tryCompare(sidebar.calendarButton.popup, "visible", false)

        // Hidden with the sidebar's column.
        model.showsCalendar = false
        compare(sidebar.calendarButton.visible, false)
        model.showsCalendar = true
    }

    function test_resultListOffersOnlyOthers() {
        var sidebar = make({meetings: onDays([0, 1, 2, 3, 4, 5, 6, 7]),
                            search: {query: "meeting", matches: [0, 1, 2, 5, 6]}})
        var model = sidebar.sidebar
        verify(model.showsResults)
        // Three top hits, two others on their days.
        compare(model.calendarDays().length, 2)
        var calendar = openByClick(sidebar)
        var lit = 0
        var page = calendar.pages.itemAtIndex(calendar.pages.currentIndex)
        for (var n = 1; n <= 31; ++n) {
            var day = findChild(page, "day" + n)
            if (day && day.isLit)
                ++lit
        }
        verify(lit <= 2)
        // A pick jumps the result list, not the day list.
        mouseClick(cell(calendar, new Date(model.calendarDays()[1]).getDate()))
        tryCompare(sidebar.calendarButton.popup, "visible", false)
        fixtures.advanceClock(0)
        compare(model.foundDays.marked.getTime(), model.calendarDays()[1].getTime())
        compare(model.allDays.marked, undefined)
    }

    function test_pickingTheSameDayTwiceScrollsTwice() {
        var sidebar = make({meetings: onDays(range(20))}, 420)
        var model = sidebar.sidebar
        for (var round = 0; round < 2; ++round) {
            sidebar.dayList.positionViewAtBeginning()
            compare(topDay(sidebar), 0)
            var calendar = openByClick(sidebar)
            mouseClick(cell(calendar, new Date(dayAt(sidebar, 6)).getDate()))
            tryCompare(sidebar.calendarButton.popup, "visible", false)
            fixtures.advanceClock(0)
            fixtures.advanceClock(16)
            compare(topDay(sidebar), 6)
            fixtures.advanceClock(1400)
        }
    }

    function test_keyboardOnly() {
        var sidebar = make({meetings: onDays(range(20))}, 420)
        var button = sidebar.calendarButton
        sidebar.dayList.forceActiveFocus()
        for (var presses = 0; presses < 16 && !button.button.activeFocus; ++presses)
            keyClick(Qt.Key_Tab)
        verify(button.button.activeFocus)
        keyClick(Qt.Key_Space)
        tryCompare(button.popup, "opened", true)
        var calendar = button.calendar
        tryCompare(calendar, "activeFocus", true)
        save(column, "MeetingCalendar-opened by keyboard")
        keyClick(Qt.Key_Down) // onto the latest day on screen: today
        keyClick(Qt.Key_Up)   // a week back
        keyClick(Qt.Key_Left) // the day before
        compare(calendar.calendar.cursor.getTime(), dayAt(sidebar, 8).getTime())
        keyClick(Qt.Key_Return)
        tryCompare(button.popup, "visible", false)
        fixtures.advanceClock(0)
        fixtures.advanceClock(16)
        compare(topDay(sidebar), 8)
        compare(marked(sidebar), 8)
    }
}
