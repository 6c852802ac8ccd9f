import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "FindBar"
    width: 600
    height: 120
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: findComponent; TranscriptFindModel {} }
    Component { id: barComponent; FindBar { width: 560 } }
    Component { id: otherComponent; Rectangle { width: 10; height: 10; activeFocusOnTab: true } }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function cleanup() { Theme.dark = false }

    function makeBar(find) {
        return createTemporaryObject(barComponent, testCase, {x: 20, y: 20, find: find})
    }

    function test_states_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }

    function test_states(data) {
        Theme.dark = data.dark
        var find = createTemporaryObject(findComponent, testCase)
        var bar = makeBar(find)
        var count = findChild(bar, "count"), steps = findChild(bar, "steps")
        var previous = findChild(bar, "previous"), next = findChild(bar, "next")
        compare(bar.height, 38)
        compare(findChild(bar, "field").placeholderText, "Find in transcript")
        verify(!count.visible)
        verify(!steps.visible)
        verify(findChild(bar, "done").visible)
        shot(bar, "find-bar-empty-" + data.tag)

        // Typed, not found yet: the steps, disabled, and no count.
        find.query = "plan"
        verify(steps.visible)
        verify(!previous.enabled && !next.enabled)
        verify(!count.visible)
        shot(bar, "find-bar-typed-" + data.tag)

        fixtures.found(find, "plan", 3, 1)
        verify(count.visible)
        compare(count.text, "2 of 3")
        compare(count.Accessible.name, "Match 2 of 3")
        compare(count.color, Theme.secondary)
        verify(previous.enabled && next.enabled)
        compare(previous.tip, "Previous match (Shift+Enter)")
        compare(next.tip, "Next match (Enter)")
        shot(bar, "find-bar-2-of-3-" + data.tag)

        fixtures.found(find, "zebra", 0, 0)
        compare(count.text, "No matches")
        compare(count.Accessible.name, "No matches")
        compare(count.color, Theme.appAmber)
        verify(!previous.enabled && !next.enabled)
        shot(bar, "find-bar-no-matches-" + data.tag)
    }

    function test_returnStepsAndWraps() {
        var find = createTemporaryObject(findComponent, testCase)
        var bar = makeBar(find)
        fixtures.found(find, "plan", 3, 2)
        // The step buttons show with the query; their row places them at its next polish, before which both
        // lie at its start and a click there could take either.
        frames.drawn(bar)
        var field = findChild(bar, "field")
        field.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(find.selected, 0)
        keyClick(Qt.Key_Return, Qt.ShiftModifier)
        compare(find.selected, 2)
        keyClick(Qt.Key_Enter, Qt.ShiftModifier)
        compare(find.selected, 1)
        mouseClick(findChild(bar, "next"))
        compare(find.selected, 2)
        mouseClick(findChild(bar, "previous"))
        compare(find.selected, 1)
        // Without matches nothing moves.
        fixtures.found(find, "zebra", 0, 0)
        keyClick(Qt.Key_Return)
        compare(find.selected, 0)
        compare(find.query, "zebra")
    }

    function test_escapeAndDoneReset() {
        var find = createTemporaryObject(findComponent, testCase)
        var bar = makeBar(find)
        fixtures.found(find, "plan", 3, 1)
        findChild(bar, "field").forceActiveFocus()
        keyClick(Qt.Key_Escape)
        compare(find.query, "")
        verify(!find.isPresented)
        compare(find.count, 0)
        compare(findChild(bar, "field").text, "")

        fixtures.found(find, "plan", 3, 1)
        mouseClick(findChild(bar, "done"))
        compare(find.query, "")
        verify(!find.isPresented)
    }

    function test_focusFollowsARequestAboveZero() {
        var find = createTemporaryObject(findComponent, testCase)
        var other = createTemporaryObject(otherComponent, testCase)
        other.forceActiveFocus()
        var bar = makeBar(find)
        var field = findChild(bar, "field")
        verify(!field.activeFocus)
        fixtures.requestFocus(find)
        verify(field.activeFocus)
        other.forceActiveFocus()
        verify(!field.activeFocus)
        fixtures.requestFocus(find)
        verify(field.activeFocus)

        // A bar opened for a find that asked for focus takes it at once.
        other.forceActiveFocus()
        var second = makeBar(find)
        verify(findChild(second, "field").activeFocus)
    }
}
