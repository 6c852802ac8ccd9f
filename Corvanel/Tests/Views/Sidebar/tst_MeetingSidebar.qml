import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "MeetingSidebar"
    width: 320
    height: 620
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

    function make(facts) {
        var model = createTemporaryObject(modelComponent, testCase)
        fixtures.sidebar(model, facts)
        var sidebar = createTemporaryObject(sidebarComponent, column, {sidebar: model})
        return sidebar
    }

    function meetings(count) {
        var list = []
        for (var i = 0; i < count; ++i)
            list.push({title: "Meeting " + i, days: Math.floor(i / 3), minutes: 300 - (i % 3) * 60})
        return list
    }

    function kinds(list) {
        var found = []
        for (var i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            var item = list.itemAtIndex(i)
            found.push(item.kind === "header" ? "header:" + item.text : item.kind)
        }
        list.positionViewAtBeginning()
        return found
    }

    function test_status_data() {
        return [
            {tag: "search unavailable", facts: {meetings: meetings(3), search: {error: "The search index could not be opened."}},
             title: "Search Unavailable", detail: "The search index could not be opened."},
            {tag: "getting ready", facts: {meetings: meetings(3), search: {query: "budget", matches: [], pending: 7}},
             title: "Getting your meetings ready to search…", detail: ""},
            {tag: "no results with query", facts: {meetings: meetings(3), search: {query: "budget", matches: []}},
             title: "No Results for “budget”", detail: "Check the spelling or try a new search."},
            {tag: "no results without query", facts: {meetings: meetings(3), search: {query: "", matches: []}},
             title: "No Results", detail: "Check the spelling or try a new search."},
            {tag: "no meetings yet", facts: {meetings: []}, title: "No meetings yet", detail: ""},
            {tag: "empty before the library is read", facts: {meetings: [], hasRead: false}, title: "", detail: ""},
            {tag: "empty while starting", facts: {meetings: [], phase: "starting"}, title: "", detail: ""},
        ]
    }
    function test_status(data) {
        var sidebar = make(data.facts)
        var status = findChild(sidebar, "status")
        compare(status.visible, data.title !== "")
        compare(findChild(sidebar, "statusTitle").text, data.title)
        compare(findChild(sidebar, "statusDetail").text, data.detail)
        save(sidebar, "MeetingSidebar-" + data.tag)
    }

    function test_sections() {
        var sidebar = make({meetings: meetings(4), deleted: [{title: "Old notes", days: 3}], issues: 2})
        compare(kinds(sidebar.dayList),
                ["live", "header:Needs Attention", "issues", "day", "meeting", "meeting", "meeting", "day", "meeting",
                 "header:Recently Deleted", "deleted"])
        save(sidebar, "MeetingSidebar-needs attention and recently deleted")

        // Dark, and recording the newest meeting: it leaves the day list for the live section.
        Theme.dark = true
        var recording = make({meetings: meetings(4), phase: "recording", recordsFirst: true})
        compare(kinds(recording.dayList), ["live", "day", "meeting", "meeting", "day", "meeting"])
        save(recording, "MeetingSidebar-recording dark")
        Theme.dark = false
    }

    function test_searchClearedKeepsTheDayList() {
        var facts = {meetings: meetings(40)}
        var sidebar = make(facts)
        var model = sidebar.sidebar
        var selected = fixtures.meetingID(model, 2)
        model.selection = selected
        sidebar.dayList.contentY = 420
        var scrolled = sidebar.dayList.contentY
        verify(scrolled > 0)

        var dayChanges = createTemporaryObject(spyComponent, testCase, {target: model.dayList, signalName: "dataChanged"})
        var dayMoves = createTemporaryObject(spyComponent, testCase, {target: model.dayList, signalName: "rowsRemoved"})
        fixtures.search(model, {})
        verify(sidebar.dayList.visible) // typed, no answer yet
        fixtures.search(model, {query: "meeting", matches: [5, 6, 7, 8, 9], pending: 3})
        verify(!sidebar.dayList.visible)
        verify(sidebar.resultList.visible)
        var found = kinds(sidebar.resultList)
        compare(found.slice(0, 2), ["live", "header:Top Hits"])
        compare(found[found.length - 1], "pending")
        // The selected meeting is not among the results: still selected, highlighted nowhere.
        compare(model.selection, selected)
        compare(sidebar.resultList.currentIndex, -1)
        save(sidebar, "MeetingSidebar-results")
        fixtures.search(model, {query: "meetin", matches: [5]})

        // Cleared, the day list comes back where it was, untouched.
        fixtures.search(model, undefined)
        verify(sidebar.dayList.visible)
        compare(sidebar.dayList.contentY, scrolled)
        compare(model.selection, selected)
        compare(dayChanges.count, 0)
        compare(dayMoves.count, 0)
    }

    // A screen reader walks the rows of the list on screen only: none of a search's rows that a narrower
    // search took away, none of the hidden day list's while results show.
    function test_screenReadersFindOnlyTheRowsShown() {
        var sidebar = make({meetings: meetings(40)})
        var model = sidebar.sidebar
        function titles() {
            return fixtures.accessibleRows(sidebar).map(function(name) { return name.split(",")[0] })
        }
        fixtures.search(model, {query: "meeting", matches: [5, 6, 7, 8, 9]})
        tryVerify(function() { return titles().length === 5 }, 5000, titles().join("; "))
        compare(titles(), ["Meeting 5", "Meeting 6", "Meeting 7", "Meeting 8", "Meeting 9"])
        fixtures.search(model, {query: "meetin", matches: [7]})
        sidebar.resultList.forceLayout()
        compare(titles(), ["Meeting 7"])
        fixtures.search(model, undefined)
        sidebar.dayList.forceLayout()
        var rows = titles()
        compare(rows[0], "Meeting 0")
        compare(rows.filter(function(title) { return title === "Meeting 7" }).length, 1, rows.join("; "))
    }

    function test_keyboard() {
        var sidebar = make({meetings: meetings(4), deleted: [{title: "Old notes", days: 3}]})
        var model = sidebar.sidebar
        var deletions = createTemporaryObject(spyComponent, testCase, {target: model, signalName: "deleteRequested"})
        sidebar.dayList.forceActiveFocus()

        // Down from nothing lands on the first meeting, past the idle live row and the day heading.
        keyClick(Qt.Key_Down)
        compare(model.selection, fixtures.meetingID(model, 0))
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down) // past the second day's heading
        compare(model.selection, fixtures.meetingID(model, 3))
        keyClick(Qt.Key_Up)
        compare(model.selection, fixtures.meetingID(model, 2))

        keyClick(Qt.Key_Delete)
        compare(deletions.count, 1)
        compare(deletions.signalArguments[0][0], fixtures.meetingID(model, 2))

        // The Menu key opens the selected row's menu.
        keyClick(Qt.Key_Menu)
        var row = sidebar.dayList.itemAtIndex(sidebar.dayList.currentIndex)
        tryCompare(row.content.menu, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(row.content.menu, "visible", false)

        // In Recently Deleted the menu offers Restore and Delete Now….
        keyClick(Qt.Key_Down)
        compare(model.selection, fixtures.meetingID(model, 3))
        keyClick(Qt.Key_Down) // past the section's heading
        var deleted = sidebar.dayList.itemAtIndex(sidebar.dayList.currentIndex)
        compare(deleted.kind, "deleted")
        keyClick(Qt.Key_Menu)
        var menu = findChild(deleted, "deletedMenu")
        tryCompare(menu, "opened", true)
        save(sidebar, "MeetingSidebar-recently deleted menu")
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)
        keyClick(Qt.Key_Delete)
        compare(deletions.count, 2)

        // With the live page selected, Delete does nothing.
        model.selection = "live"
        keyClick(Qt.Key_Delete)
        compare(deletions.count, 2)
    }

    // The search results by keyboard: Return opens the row that holds the keys (on the list itself, its
    // first result, as Down would), the focus ring marks that row, and the arrows take the focus along with
    // the selection.
    // The live row, current in a list that holds the keys, shows the ring as a meeting's row does.
    function test_theLiveRowShowsTheRingWhileTheListHoldsTheKeys() {
        var sidebar = make({meetings: meetings(2), phase: "recording"})
        var list = sidebar.dayList
        list.forceActiveFocus(Qt.TabFocusReason)
        list.currentIndex = 0
        var live = list.itemAtIndex(0)
        compare(live.kind, "live")
        var ring = findChild(live.content, "focusRing")
        tryVerify(function() { return ring.visible }, 2000, "the live row shows no ring")
        list.currentIndex = list.count - 1
        tryVerify(function() { return !ring.visible })
    }

    function test_returnOpensTheRowThatHoldsTheKeys() {
        var sidebar = make({meetings: meetings(6)})
        var model = sidebar.sidebar
        fixtures.search(model, {query: "meeting", matches: [1, 2, 4]})
        var results = sidebar.resultList
        tryVerify(function() { return results.visible && results.count > 0 })
        function rowOf(meeting) {
            var id = fixtures.meetingID(model, meeting)
            for (var index = 0; index < results.count; ++index) {
                var item = results.itemAtIndex(index)
                if (item && item.meetingID === id)
                    return item
            }
            fail("no row of meeting " + meeting)
        }
        function ringShown(row) { return findChild(row.content, "focusRing").visible }

        results.forceActiveFocus(Qt.TabFocusReason)
        compare(model.selection, "")
        keyClick(Qt.Key_Return)
        compare(model.selection, fixtures.meetingID(model, 1))
        verify(ringShown(rowOf(1)), "the list's current row shows that the list holds the keys")

        var third = rowOf(4)
        third.content.forceActiveFocus(Qt.TabFocusReason)
        verify(ringShown(third))
        verify(!ringShown(rowOf(1)))
        keyClick(Qt.Key_Enter)
        compare(model.selection, fixtures.meetingID(model, 4))

        keyClick(Qt.Key_Up)
        compare(model.selection, fixtures.meetingID(model, 2))
        verify(rowOf(2).activeFocus, "the keys went with the selection")
        verify(ringShown(rowOf(2)))
        verify(!ringShown(third))
        save(sidebar, "MeetingSidebar-result focused")

        // Return on the row that is open already leaves it open.
        keyClick(Qt.Key_Return)
        compare(model.selection, fixtures.meetingID(model, 2))
    }
}
