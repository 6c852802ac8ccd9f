import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel
import "../Support"

// The menu bar's Edit menu: its text items follow the control with the keyboard focus and act on it,
// also when the menu itself took the focus to be chosen from; Find reaches the commands by its key.
TestCase {
    id: testCase
    name: "EditMenu"
    width: 640
    height: 400
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    QtObject {
        id: commands
        property var triggered: []
        function entry(id, title, shortcut, actsOnFocus) {
            return {id: id, title: title, shortcut: shortcut, enabled: true, checkable: false, checked: false,
                    separator: false, actsOnFocus: actsOnFocus, items: []}
        }
        readonly property var menus: [
            {title: "File", items: [entry("recording", "New Recording", "Ctrl+R", false)]},
            {title: "Edit", items: [
                entry("undo", "Undo", "Ctrl+Z", true), entry("redo", "Redo", "Ctrl+Shift+Z", true),
                {separator: true, items: []},
                entry("cut", "Cut", "Ctrl+X", true), entry("copy", "Copy", "Ctrl+C", true),
                entry("paste", "Paste", "Ctrl+V", true), entry("selectAll", "Select All", "Ctrl+A", true),
                {separator: true, items: []},
                entry("find", "Find in Transcript…", "Ctrl+F", false)]}
        ]
        function trigger(id) { triggered = triggered.concat([id]) }
    }

    Column {
        CommandMenuBar { id: bar; width: testCase.width; commands: commands }
        TextField { id: field; width: 300 }
        TextField { id: other; width: 300 }
        TextField { id: password; width: 300; echoMode: TextInput.Password; text: "secret" }
        TextEdit {
            id: readOnlyText
            width: 300
            height: 20
            readOnly: true
            selectByKeyboard: true
            activeFocusOnTab: true
            text: "What was said"
        }
        Button { id: button; text: "Play" }
    }

    // Two paragraphs of a reader, with their selection across them, made once the case sets the selection.
    // They stay to the end: the window takes their painted textures with it.
    Column {
        id: paragraphs
        property var selection: null
        y: 300
        width: 400
        spacing: 8
        Repeater {
            model: paragraphs.selection ? 2 : 0
            delegate: ParagraphText {
                required property int index
                objectName: "paragraph" + index
                width: 400
                availableWidth: 400
                textSize: 14
                paragraph: index
                selection: paragraphs.selection
                text: readerFixtures.text(paragraphs.selection, index, {})
            }
        }
    }

    function init() {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        commands.triggered = []
    }

    function editMenu() { return bar.menuAt(1) }
    function item(title) {
        var menu = editMenu()
        for (var i = 0; i < menu.count; ++i) {
            var entry = menu.itemAt(i)
            if (entry.action && entry.action.text === title)
                return entry
        }
        fail("no item " + title)
    }
    // The items follow a control's changes once the change is done.
    function expectEnabled(titles) {
        tryVerify(function() { return enabledItems() === titles }, 2000, "enabled: " + enabledItems() + ", not " + titles)
    }
    function enabledItems() {
        var titles = ["Undo", "Redo", "Cut", "Copy", "Paste", "Select All"]
        return titles.filter(function(title) { return item(title).action.enabled }).join(", ")
    }
    // Chosen with the pointer, as the menu bar is used: the open menu holds the focus meanwhile.
    function choose(title) {
        mouseClick(bar.itemAt(1))
        tryCompare(editMenu(), "opened", true)
        var entry = item(title)
        // Past the menu's opening transition.
        frames.drawn(entry)
        mouseClick(entry)
        tryCompare(editMenu(), "visible", false)
    }
    function type(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // As a screen reader has it: the bar's titles are menu items, pressing Edit opens its menu, and the
    // items that cannot act on the focused control read as not enabled and offer nothing to press.
    function test_theMenuOverTheAccessibilityBus() {
        mouseClick(button)
        var title = fixtures.accessibleFacts(bar.itemAt(1))
        compare(title.role, Accessible.MenuItem)
        verify(fixtures.accessibleAction(bar.itemAt(1), "Press"))
        tryCompare(editMenu(), "opened", true)
        var copy = fixtures.accessibleFacts(item("Copy"))
        verify(!copy.enabled, "Copy reads as enabled on a button")
        compare(copy.actions.length, 0)
        keyClick(Qt.Key_Escape)
        tryCompare(editMenu(), "visible", false)

        mouseClick(field)
        type("hi")
        expectEnabled("Undo, Select All")
        verify(fixtures.accessibleAction(bar.itemAt(1), "Press"))
        tryCompare(editMenu(), "opened", true)
        verify(fixtures.accessibleFacts(item("Select All")).enabled)
        verify(fixtures.accessibleAction(item("Select All"), "Press"))
        tryCompare(editMenu(), "visible", false)
        compare(field.selectedText, "hi")
    }

    function test_theTextItemsFollowAndActOnTheFocusedField() {
        field.text = ""
        other.text = ""
        mouseClick(field)
        expectEnabled("")
        type("hello")
        expectEnabled("Undo, Select All")
        keyClick(Qt.Key_A, Qt.ControlModifier)
        compare(field.selectedText, "hello")
        expectEnabled("Undo, Cut, Copy, Select All")

        choose("Copy")
        mouseClick(other)
        tryVerify(function() { return item("Paste").action.enabled })
        choose("Paste")
        compare(other.text, "hello")
        verify(other.activeFocus, "the field has the keys again")
        expectEnabled("Undo, Paste, Select All")
        choose("Undo")
        compare(other.text, "")
        tryVerify(function() { return item("Redo").action.enabled })

        // The field's own keys still reach it: the menu's shortcuts do not take them.
        mouseClick(field)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick(Qt.Key_X, Qt.ControlModifier)
        compare(field.text, "")
        compare(commands.triggered, [])
    }

    function test_whatEachKindOfControlOffers_data() {
        return [
            {tag: "a read-only text with a selection", focus: "readOnly", enabled: "Copy, Select All"},
            {tag: "a password field", focus: "password", enabled: "Select All"},
            {tag: "a button", focus: "button", enabled: ""},
        ]
    }

    function test_whatEachKindOfControlOffers(data) {
        if (data.focus === "readOnly") {
            readOnlyText.forceActiveFocus()
            readOnlyText.select(0, 4)
        } else if (data.focus === "password") {
            password.forceActiveFocus()
            password.selectAll()
        } else {
            button.forceActiveFocus()
        }
        // Paste follows what the clipboard holds, for the password field; the rest hold whatever it holds.
        tryVerify(function() { return enabledItems().replace("Paste, ", "") === data.enabled }, 2000, enabledItems())
    }

    function test_findIsTheCommandsByItsKey() {
        mouseClick(button)
        keyClick(Qt.Key_F, Qt.ControlModifier)
        compare(commands.triggered, ["find"])
    }

    // The reader's Select All from the menu selects the whole transcript, and Copy is then there to copy
    // it: opening the menu again does not take the selection away.
    function test_theReadersSelectAllThenCopy() {
        var selection = readerFixtures.selection([["Good morning, everyone."], ["The budget is approved."]], testCase)
        paragraphs.selection = selection
        var first = findChild(paragraphs, "paragraph0")
        tryVerify(function() { return first.measuredHeight > 0 })
        mouseClick(first, 4, 6)
        tryVerify(function() { return enabledItems().replace("Paste, ", "") === "Select All" }, 2000, enabledItems())
        choose("Select All")
        verify(!selection.isEmpty)
        expectEnabledSoon("Copy, Select All")
        readerFixtures.setClipboard("")
        choose("Copy")
        compare(readerFixtures.clipboard(), selection.text())
        verify(readerFixtures.clipboard().indexOf("The budget is approved.") >= 0, readerFixtures.clipboard())
        // The other cases start from an empty clipboard.
        readerFixtures.clearClipboard()
    }
    function expectEnabledSoon(titles) {
        tryVerify(function() { return enabledItems().replace("Paste, ", "") === titles }, 2000, enabledItems())
    }
}
