import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "MeetingHeader"
    width: 640
    height: 560
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component {
        id: headerComponent
        Rectangle {
            id: frame
            required property var details
            property alias header: header
            property int commits: 0
            property int restores: 0
            property alias before: before
            width: 600
            height: 520
            color: Theme.appCanvas
            // Stand-ins for the window's controls around the header.
            Button { id: before; objectName: "before"; x: 520; text: "Before" }
            MeetingHeader {
                id: header
                x: 28
                y: 24
                width: 480
                details: frame.details
                title: "Weekly planning"
                onCommitTitle: frame.commits += 1
                onRestoreTitle: frame.restores += 1
            }
        }
    }

    function init() {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        headerFixtures.takeCalls()
    }

    function make(facts) {
        var frame = createTemporaryObject(headerComponent, testCase, {details: headerFixtures.header(facts, testCase)})
        frames.drawn(frame)
        return frame
    }
    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }
    function speakers(count) {
        var list = [{name: "You", you: true, share: 0.3, recognized: true}]
        var names = ["Anna Lindqvist", "Bo", "Carmen", "Dev", "Emil", "Fatima", "Gus", "Hiro", "Ines"]
        for (var i = 1; i < count; ++i)
            list.push({name: names[i - 1], share: 0.3 - i * 0.02, calendar: i === 1, app: i === 2 ? "zoom" : undefined})
        return list
    }
    function chips(frame) {
        var repeater = findChild(frame.header, "chips")
        var made = []
        for (var i = 0; i < repeater.count; ++i)
            made.push(repeater.itemAt(i).name)
        return made
    }

    function test_noSpeakers() {
        var frame = make({speakers: []})
        verify(!findChild(frame.header, "chipRow").visible)
        verify(findChild(frame.header, "divider").visible)
        compare(findChild(frame.header, "dateLine").text, frame.details.dateLine)
        verify(frame.details.dateLine.indexOf("2026") >= 0)
        shot(frame, "MeetingHeader-noSpeakers")
    }

    function test_collapsedAndExpanded() {
        var frame = make({speakers: speakers(8)})
        var link = findChild(frame.header, "expandLink")
        compare(chips(frame).length, 7)
        verify(chips(frame).indexOf("Gus") < 0) // the smallest share waits behind the link
        verify(link.visible)
        compare(link.text, "+1 more")
        shot(frame, "MeetingHeader-collapsed")
        mouseClick(link)
        tryCompare(findChild(frame.header, "chips"), "count", 8)
        compare(chips(frame), ["You", "Anna Lindqvist", "Bo", "Carmen", "Dev", "Emil", "Fatima", "Gus"])
        compare(link.text, "Show fewer")
        shot(frame, "MeetingHeader-expanded")
        mouseClick(link)
        tryCompare(findChild(frame.header, "chips"), "count", 7)
    }

    function test_chipSymbols() {
        var frame = make({speakers: speakers(3)})
        var you = findChild(frame.header, "chip_name:You")
        compare(findChild(you, "originSymbol").name, "waveform")
        compare(findChild(findChild(frame.header, "chip_name:Anna Lindqvist"), "originSymbol").name, "calendar")
        compare(findChild(findChild(frame.header, "chip_name:Bo"), "originSymbol").name, "person.text.rectangle")
        compare(findChild(frame.header, "chip_name:Bo").button.Accessible.name, "Bo, 26% of speaking time")
    }

    function test_lockedChips() {
        var frame = make({canRename: false, speakers: [{name: "Anna", share: 0.6, recognized: true},
                                                       {name: "Unattributed", share: 0.4, voiceless: true}]})
        var anna = findChild(frame.header, "chip_name:Anna")
        verify(!anna.button.enabled)
        compare(anna.help, "Speakers can be renamed when processing finishes")
        compare(anna.accessibleHint, "")
        compare(findChild(frame.header, "chip_name:Unattributed").help,
                "Speech Corvanel couldn’t attribute to a specific voice")
        // Disabled, it opens nothing, but its help still shows on hover.
        mouseClick(anna)
        verify(!anna.isEditing)
        mouseMove(anna, anna.width / 2 + 1, anna.height / 2)
        tryCompare(anna.tip, "visible", true)
        compare(anna.tip.text, anna.help)
        shot(frame, "MeetingHeader-locked")
        mouseMove(frame, 590, 510)
    }

    function test_renameFromAChip() {
        var frame = make({speakers: speakers(3), capture: "room", yourName: "Sam"})
        var anna = findChild(frame.header, "chip_name:Anna Lindqvist")
        mouseClick(anna)
        tryCompare(anna.popover, "opened", true)
        var form = anna.popover.form
        compare(form.field.text, "Anna Lindqvist")
        verify(findChild(form, "thisIsMe").visible) // another chip of a room recording
        verify(findChild(form, "suggestion_Ben") !== null)
        tryCompare(form.field, "activeFocus", true)
        shot(frame, "MeetingHeader-renaming")
        form.field.selectAll()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Return)
        tryCompare(anna, "isEditing", false)
        compare(headerFixtures.takeCalls(), ["rename name:Anna Lindqvist a"])

        // The user's own chip: their name, no suggestions, and "This isn’t me" in a room.
        var you = findChild(frame.header, "chip_name:You")
        mouseClick(you)
        tryCompare(you.popover, "opened", true)
        compare(you.popover.form.field.text, "Sam")
        verify(findChild(you.popover.form, "notMe").visible)
        verify(!findChild(you.popover.form, "thisIsMe").visible)
        compare(findChild(you.popover.form, "suggestion_Ben"), null)
        mouseClick(findChild(you.popover.form, "notMe"))
        tryCompare(you, "isEditing", false)
        compare(headerFixtures.takeCalls(), ["notYou name:You"])
    }

    function test_callRecordingChips() {
        var frame = make({speakers: speakers(2)})
        var you = findChild(frame.header, "chip_name:You")
        mouseClick(you)
        tryCompare(you.popover, "opened", true)
        compare(you.popover.form.field.text, "") // no name of the user's yet
        verify(!findChild(you.popover.form, "notMe").visible)
        keyClick(Qt.Key_Escape)
        tryCompare(you, "isEditing", false)
        var anna = findChild(frame.header, "chip_name:Anna Lindqvist")
        mouseClick(anna)
        tryCompare(anna.popover, "opened", true)
        verify(!findChild(anna.popover.form, "thisIsMe").visible)
        keyClick(Qt.Key_Escape)
        compare(headerFixtures.takeCalls(), [])
    }

    function test_returnCommitsTheTitleOnce() {
        var frame = make({speakers: []})
        var field = frame.header.titleField
        mouseClick(field)
        tryCompare(frame.header, "titleFocused", true)
        keyClick(Qt.Key_End)
        keyClick(Qt.Key_S)
        keyClick(Qt.Key_Return)
        compare(frame.commits, 1)
        compare(frame.header.title, "Weekly plannings")
        verify(!frame.header.titleFocused)
        keyClick(Qt.Key_Return) // the field no longer has the keys
        compare(frame.commits, 1)
    }

    // Tab and Shift+Tab move through the window; Escape asks for the saved title back. None types a character.
    function test_titleKeysLeaveTheField_data() {
        return [
            {tag: "Tab", key: Qt.Key_Tab, modifiers: Qt.NoModifier, restores: 0},
            {tag: "Shift+Tab", key: Qt.Key_Backtab, modifiers: Qt.ShiftModifier, restores: 0},
            {tag: "Escape", key: Qt.Key_Escape, modifiers: Qt.NoModifier, restores: 1},
        ]
    }

    function test_titleKeysLeaveTheField(data) {
        var frame = make({speakers: [{name: "You", you: true, share: 0.5, recognized: true},
                                     {name: "Anna Lindqvist", share: 0.5}]})
        var field = frame.header.titleField
        mouseClick(field)
        tryCompare(frame.header, "titleFocused", true)
        keyClick(Qt.Key_End)
        keyClick(Qt.Key_S)
        keyClick(data.key, data.modifiers)
        compare(frame.header.title, "Weekly plannings")
        verify(!frame.header.titleFocused)
        compare(frame.restores, data.restores)
        compare(frame.commits, 0)
        var focused = testCase.Window.activeFocusItem
        if (data.key === Qt.Key_Tab) {
            var chips = findChild(frame.header, "chipRow")
            var at = focused
            while (at && at !== chips)
                at = at.parent
            verify(at === chips, "Tab went to " + focused)
        } else if (data.key === Qt.Key_Backtab) {
            compare(focused, frame.before)
        }
    }
}
