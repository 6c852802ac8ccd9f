import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "LibraryDetail"
    width: 1000
    height: 640
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    // The column's controller as the pages use it, counting what they ask of it.
    Component {
        id: fakeComponent
        QtObject {
            property string page: "noSelection"
            property string branch: "nothingSelected"
            property string meetingID: ""
            property var findRequest: undefined
            property int meetingCount: 3
            property bool canStartRecording: true
            property int starts: 0
            property int cancels: 0
            property int reveals: 0
            property var places: []
            signal changed()
            function startRecording() { starts += 1 }
            function cancelSetup() { cancels += 1 }
            function showIssueFolders() { reveals += 1 }
            function rememberPlace(id, place) { places = places.concat([{id: id, place: place}]) }
            function transcriptTextSize() { return 14.5 }
            function show(newPage, newBranch, id) {
                page = newPage
                branch = newBranch
                meetingID = id || ""
                changed()
            }
        }
    }
    Component {
        id: columnComponent
        Rectangle {
            property alias detail: column.detail
            width: 1000
            height: 640
            color: Theme.appCanvas
            LibraryDetail {
                id: column
                anchors.fill: parent
                detail: null
            }
        }
    }

    function cleanup() { Theme.dark = false }

    function makeColumn(fake) {
        return createTemporaryObject(columnComponent, testCase, {detail: fake})
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function test_pages_data() {
        var rows = []
        var pages = [["emptyLibrary", "emptyLibraryPage"], ["noSelection", "noSelectionPage"],
                     ["preparing", "preparingPage"], ["saving", "savingPage"],
                     ["unreadableFolders", "unreadableFoldersPage"]]
        for (var i = 0; i < pages.length; ++i) {
            rows.push({tag: pages[i][0] + "-light", page: pages[i][0], item: pages[i][1], dark: false})
            rows.push({tag: pages[i][0] + "-dark", page: pages[i][0], item: pages[i][1], dark: true})
        }
        return rows
    }

    function test_pages(data) {
        Theme.dark = data.dark
        var fake = createTemporaryObject(fakeComponent, testCase)
        fake.show(data.page, data.page === "preparing" || data.page === "saving" ? "live" : "nothingSelected")
        var column = makeColumn(fake)
        var page = findChild(column, data.item)
        verify(page !== null, data.item)
        // Centred in the column.
        var centre = page.mapToItem(column, page.width / 2, page.height / 2)
        fuzzyCompare(centre.x, 500, 1)
        fuzzyCompare(centre.y, 320, 1)
        shot(column, "library-detail-" + data.tag)
    }

    function test_texts() {
        var fake = createTemporaryObject(fakeComponent, testCase)
        fake.show("emptyLibrary", "nothingSelected")
        var column = makeColumn(fake)
        var empty = findChild(column, "emptyLibraryPage")
        compare(findChild(empty, "heading").text, "Keep every conversation")
        compare(findChild(empty, "body").horizontalAlignment, Text.AlignHCenter)
        verify(findChild(empty, "body").width <= 460)
        compare(findChild(empty, "startRecording").text, "Start Recording")

        fake.show("preparing", "live")
        var preparing = findChild(column, "preparingPage")
        compare(preparing.width, 440)
        compare(findChild(preparing, "hint").text,
                "If your system asks, allow access to your microphone and system audio.")
        compare(findChild(preparing, "hint").horizontalAlignment, Text.AlignHCenter)
        // The saving page has no width limit and keeps the default alignment.
        fake.show("saving", "live")
        var saving = findChild(column, "savingPage")
        compare(findChild(saving, "detail").horizontalAlignment, Text.AlignLeft)
        verify(findChild(saving, "cancel") === null)

        fake.show("unreadableFolders", "nothingSelected")
        var notice = findChild(column, "unreadableFoldersPage")
        compare(findChild(notice, "title").text, "Some meetings can’t be opened")
        mouseClick(findChild(notice, "showInFiles"))
        compare(fake.reveals, 1)

        // "blank": nothing at all until the library has been read.
        fake.show("blank", "nothingSelected")
        compare(findChild(column, "nothingSelectedBranch").item, null)
    }

    function test_countLine_data() {
        return [{tag: "one", count: 1, text: "1 meeting in your library"},
                {tag: "two", count: 2, text: "2 meetings in your library"}]
    }

    function test_countLine(data) {
        var fake = createTemporaryObject(fakeComponent, testCase, {meetingCount: data.count})
        var column = makeColumn(fake)
        compare(findChild(findChild(column, "noSelectionPage"), "count").text, data.text)
    }

    function test_buttons() {
        var fake = createTemporaryObject(fakeComponent, testCase)
        fake.show("emptyLibrary", "nothingSelected")
        var column = makeColumn(fake)
        var start = findChild(column, "startRecording")
        // Two quick presses reach the column twice: nothing waits for the first, and the column's start
        // leaves a setup under way alone.
        mouseClick(start)
        mouseClick(start)
        compare(fake.starts, 2)
        fake.canStartRecording = false
        verify(!start.enabled)
        mouseClick(start)
        compare(fake.starts, 2)
        fake.canStartRecording = true
        verify(start.enabled)

        fake.show("preparing", "live")
        mouseClick(findChild(column, "cancel"))
        compare(fake.cancels, 1)
    }

    function test_branchesMakePagesAfresh() {
        var fake = createTemporaryObject(fakeComponent, testCase)
        var column = makeColumn(fake)
        var first = findChild(column, "noSelectionPage")
        // The same page through another road is another page.
        fake.show("noSelection", "missingMeeting")
        var second = findChild(column, "noSelectionPage")
        verify(second !== null)
        verify(second !== first)
        compare(findChild(column, "nothingSelectedBranch").item, null)

        // Meeting A, then B: A's page goes and B's is new (the place A hands back goes to the column's
        // controller itself, which this fake is not).
        fake.show("meeting", "meeting", "A0000000-0000-4000-8000-000000000001")
        var pageA = findChild(column, "meetingPage")
        compare(pageA.meetingID, "A0000000-0000-4000-8000-000000000001")
        fake.findRequest = {meetingID: pageA.meetingID, query: "budget"}
        fake.changed()
        verify(findChild(column, "meetingPage") === pageA)
        fake.show("meeting", "meeting", "B0000000-0000-4000-8000-000000000002")
        var pageB = findChild(column, "meetingPage")
        verify(pageB !== pageA)
        compare(pageB.meetingID, "B0000000-0000-4000-8000-000000000002")
        verify(!pageB.model.isStarted)
    }
}
