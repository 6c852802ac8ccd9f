import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "SettingsWindow"
    width: 640
    height: 600
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: developerComponent; FakeDeveloper {} }
    Component {
        id: settingsComponent
        QtObject {
            id: fakeSettings
            property string tab: "general"
            property var developer
            property QtObject general: FakeGeneral {}
            property QtObject updates: FakeUpdates {}
            property QtObject appearance: FakeAppearance {}
            property QtObject storage: FakeStorage {}
            property QtObject sync: FakeSync {}
            property QtObject language: FakeLanguage {}
            property QtObject meetings: FakeMeetings {}
            property QtObject calendar: FakeCalendar { meetings: fakeSettings.meetings }
            property QtObject transcripts: FakeTranscripts {}
            property QtObject speakers: FakeSpeakers {}
            property var about: fixtures.aboutSettings(false)
            readonly property var tabs: [
                {value: "general", title: "General", symbol: "gearshape"},
                {value: "meetings", title: "Meetings", symbol: "record.circle"},
                {value: "transcripts", title: "Transcripts", symbol: "text.quote"},
                {value: "voices", title: "Speakers", symbol: "person.wave.2"},
                {value: "icloud", title: "Sync", symbol: "icloud"},
                {value: "storage", title: "Storage", symbol: "internaldrive"},
                {value: "developer", title: "Developer", symbol: "terminal"},
                {value: "about", title: "About", symbol: "info.circle"}
            ]
            function applyRequestedTab() {}
        }
    }
    Component { id: contentComponent; SettingsContent {} }
    Component { id: windowComponent; SettingsWindow {} }

    // The content goes before the objects it shows, as in the application.
    property var made: null
    function cleanup() {
        Theme.dark = false
        if (made)
            made.content.destroy()
        made = null
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function make(tab, developerProperties) {
        var developer = createTemporaryObject(developerComponent, testCase, developerProperties || {})
        var settings = createTemporaryObject(settingsComponent, testCase, {tab: tab, developer: developer})
        var content = createTemporaryObject(contentComponent, testCase, {settings: settings})
        made = {developer: developer, settings: settings, content: content, pane: findChild(content, "paneLoader").item}
        return made
    }

    function control(row) { return findChild(row, "control").item }

    function appearances_data() { return [{tag: "light", dark: false}, {tag: "dark", dark: true}] }

    function test_everyTabIsAFormAtTheWindowsSize_data() {
        var rows = []
        var tabs = ["general", "meetings", "transcripts", "voices", "icloud", "storage", "about"]
        for (var i = 0; i < tabs.length; ++i)
            for (var dark = 0; dark < 2; ++dark)
                rows.push({tag: tabs[i] + (dark ? "-dark" : "-light"), tab: tabs[i], dark: dark === 1})
        return rows
    }

    function test_everyTabIsAFormAtTheWindowsSize(data) {
        Theme.dark = data.dark
        var t = make(data.tab)
        compare(t.content.width, 640)
        compare(t.content.height, 600)
        compare(t.pane.objectName, "pane")
        verify(findChild(t.content, "tab-" + data.tab).current)
        shot(t.content, "settings-" + data.tag)
    }

    function test_aTabPressedSelectsItsPane() {
        var t = make("general")
        mouseClick(findChild(t.content, "tab-developer"))
        compare(t.settings.tab, "developer")
        var pane = findChild(t.content, "paneLoader").item
        verify(pane.developer === t.developer)
        // The pane reads the disk as it comes on screen.
        compare(t.developer.calls, ["appear"])
        compare(findChild(t.content, "tab-voices").text, "Speakers")
    }

    function test_developerOff_data() { return appearances_data() }

    function test_developerOff(data) {
        Theme.dark = data.dark
        var t = make("developer")
        var toggle = findChild(t.content, "accessToggle")
        verify(toggle.enabled)
        verify(!toggle.checked)
        verify(!findChild(t.content, "accessSections").visible)
        compare(findChild(findChild(t.content, "accessSection"), "footerLine0").text,
                "Lets AI agents and scripts on this computer search and read your transcripts, but not change them or play the audio. An agent may send what it reads to its servers.")
        shot(t.content, "settings-developer-off-" + data.tag)

        // The toggle leaves the value to the pane's object.
        t.pane.reduceMotion = true
        mouseClick(toggle)
        compare(t.developer.calls, ["appear", "access true"])
        verify(findChild(t.content, "accessSections").visible)
    }

    function test_developerOutdatedSkillAndInstallError_data() { return appearances_data() }

    function test_developerOutdatedSkillAndInstallError(data) {
        Theme.dark = data.dark
        var t = make("developer", {allowsCommandLine: true,
                                   skills: {claudeCode: "outdated", codex: "installed", other: "missing"},
                                   installError: "The corvanel command couldn’t be added: File exists"})
        verify(findChild(t.content, "accessSections").visible)
        var claude = control(findChild(t.content, "agentRow-claudeCode"))
        compare(claude.objectName, "skillButton")
        compare(claude.text, "Update")
        compare(control(findChild(t.content, "agentRow-codex")).objectName, "installedLabel")
        compare(control(findChild(t.content, "agentRow-other")).title, "Copy Prompt")

        var commandRow = findChild(t.content, "commandRow")
        verify(commandRow.visible)
        verify(!findChild(t.content, "pasteRow").visible)
        compare(control(commandRow).text, "Install")
        var note = findChild(commandRow, "note")
        verify(note.visible)
        compare(note.text, "The corvanel command couldn’t be added: File exists")
        compare(note.color, Theme.appAmber)
        compare(findChild(findChild(t.content, "cheat-2"), "command").text,
                "\"/home/ada/.local/bin/corvanel\" list --since 7d")
        shot(t.content, "settings-developer-error-" + data.tag)

        mouseClick(claude)
        mouseClick(control(commandRow))
        compare(t.developer.calls, ["appear", "installSkill claudeCode", "addCommand"])
        // A missing skill offers Install.
        t.developer.skills = {claudeCode: "missing", codex: "installed", other: "missing"}
        compare(control(findChild(t.content, "agentRow-claudeCode")).text, "Install")
    }

    function test_developerSandboxed_data() { return appearances_data() }

    function test_developerSandboxed(data) {
        Theme.dark = data.dark
        var t = make("developer", {allowsCommandLine: true, canInstall: false})
        t.pane.reduceMotion = true
        var keys = ["claudeCode", "codex", "other"]
        for (var i = 0; i < keys.length; ++i)
            compare(control(findChild(t.content, "agentRow-" + keys[i])).title, "Copy Prompt", keys[i])
        verify(!findChild(t.content, "commandRow").visible)
        var pasteRow = findChild(t.content, "pasteRow")
        verify(pasteRow.visible)
        var terminal = findChild(t.content, "terminalSection")
        compare(findChild(terminal, "footerLine0").text, "Paste the line into a terminal once to add the corvanel command.")
        compare(findChild(terminal, "footerLine1").text, "Add --json to any command for JSON.")
        shot(t.content, "settings-developer-sandboxed-" + data.tag)

        // Copy keeps its width while it says Copied.
        var copy = findChild(pasteRow, "pasteButton")
        var width = copy.width
        mouseClick(copy)
        compare(t.developer.copied, [t.developer.commandLine])
        compare(findChild(copy, "copiedLabel").opacity, 1)
        compare(findChild(copy, "titleLabel").opacity, 0)
        compare(copy.width, width)
    }

    function inside(item, ancestor) {
        for (var at = item; at; at = at.parent)
            if (at === ancestor)
                return true
        return false
    }

    // The window's focus chain from the pane's first control, forward or backward, until it comes round.
    function walk(t, key, modifiers) {
        var window = testCase.Window.window
        var start = window.activeFocusItem
        var seen = [start]
        for (var i = 0; i < 80; ++i) {
            keyClick(key, modifiers)
            var focused = window.activeFocusItem
            if (focused === start)
                return seen
            verify(seen.indexOf(focused) < 0, "the chain came back to " + focused + " before its start")
            seen.push(focused)
        }
        fail("Tab never came back to " + start)
    }

    function test_tabWalksEveryControlOfEachPane_data() {
        var tabs = ["general", "meetings", "transcripts", "voices", "icloud", "storage", "developer", "about"]
        return tabs.map(function(tab) { return {tag: tab, tab: tab, empty: false} })
    }

    function test_tabWalksEveryControlOfEachPane(data) {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        var t = make(data.tab, {allowsCommandLine: true})
        t.content.enterPane()
        var window = testCase.Window.window
        var bar = findChild(t.content, "tabBar")
        var tab = findChild(t.content, "tab-" + data.tab)
        verify(inside(window.activeFocusItem, data.empty ? tab : t.pane), "the focus starts in the pane: " + window.activeFocusItem)

        var forward = walk(t, Qt.Key_Tab, Qt.NoModifier)
        var inPane = forward.filter(function(item) { return inside(item, t.pane) })
        var inBar = forward.filter(function(item) { return inside(item, bar) })
        // Every stop is a control a user can see and use, in the pane or on the tab bar: all eight tabs.
        compare(inPane.length + inBar.length, forward.length)
        compare(inPane.length > 0, !data.empty)
        compare(inBar.length, 8)
        // The first stop after the last tab is the pane's first control, where the focus started.
        if (!data.empty)
            compare(forward[0], inPane[0])
        for (var i = 0; i < forward.length; ++i) {
            verify(forward[i].visible && forward[i].enabled, "stop " + i + " " + forward[i])
            verify(forward[i].activeFocusOnTab !== false)
        }
        // The pane's controls come in reading order (top to bottom, and along a line), and the pane scrolls
        // to show each as it takes the focus.
        keyClick(Qt.Key_Tab)
        var last = null
        for (var j = 0; j < forward.length; ++j) {
            var focused = window.activeFocusItem
            if (inside(focused, bar))
                last = null
            if (inside(focused, t.pane)) {
                var top = focused.mapToItem(t.pane, 0, 0).y
                verify(top >= -1 && top + Math.min(focused.height, 20) <= t.pane.height + 1,
                       focused + " is out of sight at " + top)
                var at = focused.mapToItem(t.pane.contentItem.contentItem, 0, 0)
                if (last !== null) {
                    var sameLine = at.y < last.y + last.height / 2
                    verify(at.y >= last.y - last.height / 2, focused + " comes above the control before it")
                    verify(!sameLine || at.x > last.x, focused + " comes before the control beside it")
                }
                last = {x: at.x, y: at.y, height: focused.height}
            }
            keyClick(Qt.Key_Tab)
        }

        // Shift+Tab goes the same way back.
        var startOfBackward = window.activeFocusItem
        var backward = walk(t, Qt.Key_Backtab, Qt.ShiftModifier)
        compare(backward.length, forward.length)
        var offset = forward.indexOf(startOfBackward)
        for (var k = 0; k < backward.length; ++k)
            compare(backward[k], forward[(offset - k + forward.length) % forward.length], "backward stop " + k)
    }

    // A pane opens at its top with the focus on its first control, which stays the first once figures
    // that come later show above it; a pane whose first control lies below the window's edge opens at its
    // top with the focus on its tab, and Tab still reaches that control, in sight.
    function test_aPaneOpensAtItsTopOnItsFirstControl() {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        var window = testCase.Window.window
        var t = make("storage")
        t.content.enterPane()
        compare(window.activeFocusItem, findChild(t.pane, "chooseLibraryButton"))
        // The figures arrive, with their buttons above: the first of them takes the focus, in sight.
        t.settings.storage.isLoading = false
        t.settings.storage.hasSnapshot = true
        tryCompare(window, "activeFocusItem", findChild(t.pane, "showInFilesButton"))
        compare(t.pane.contentItem.contentY, 0)
        // Once the user has moved on, later changes leave the focus where it is.
        keyClick(Qt.Key_Tab)
        var moved = window.activeFocusItem
        t.settings.storage.downloading = true
        wait(0)
        compare(window.activeFocusItem, moved)
        cleanup()

        // Sync not yet available: its switch is greyed, the first control is the server's Host field.
        t = make("icloud")
        t.settings.sync.isAvailable = false
        t.settings.sync.switchEnabled = false
        t.content.enterPane()
        compare(t.pane.contentItem.contentY, 0)
        verify(findChild(t.pane, "switchTitle").mapToItem(t.pane, 0, 0).y >= 0)
        // The focus is on the Host field when it shows at the top, else on the tab.
        var host = findChild(t.pane, "hostField")
        var hostTop = host.mapToItem(t.pane, 0, 0).y
        compare(window.activeFocusItem, hostTop + 20 <= t.pane.height ? host : findChild(t.content, "tab-icloud"))
        shot(t.content, "settings-sync-unavailable-opens-at-top")
        // Tab goes on through the tabs to the pane; the Save button of the server is reached, in sight.
        var save = findChild(t.pane, "saveServerButton")
        t.settings.sync.server.canSave = true
        for (var i = 0; i < 40 && window.activeFocusItem !== save; ++i)
            keyClick(Qt.Key_Tab)
        compare(window.activeFocusItem, save)
        var top = save.mapToItem(t.pane, 0, 0).y
        verify(top >= 0 && top + save.height <= t.pane.height, "Save is out of sight at " + top)
        // Shift+Tab back to the tabs and in again from the start scrolls back up.
        t.content.enterPane()
        compare(t.pane.contentItem.contentY, 0)
    }

    // After the recovery-key sheet, the focus is back on the switch that turned sync on, with its status
    // line in sight, not on the field that had it before.
    function test_theRecoveryKeySheetGivesTheFocusBackToTheSwitch() {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        var window = testCase.Window.window
        var t = make("icloud")
        t.content.enterPane()
        var password = findChild(t.pane, "passwordField")
        password.forceActiveFocus(Qt.TabFocusReason)
        t.settings.sync.recoveryKey = "0000-1111-2222-3333-4444-5555-6666-7777"
        var loader = findChild(t.pane, "recoveryKeySheetLoader")
        tryVerify(function() { return loader.item && loader.item.opened })
        t.settings.sync.recoveryKeyDone()
        tryCompare(window, "activeFocusItem", findChild(t.pane, "syncToggle"))
        var status = findChild(t.pane, "statusLine")
        var top = status.mapToItem(t.pane, 0, 0).y
        verify(top >= 0 && top + status.height <= t.pane.height, "the status line is out of sight at " + top)
    }

    function test_ctrlTabStepsThroughTheTabsAroundTheEnds_data() {
        return [
            {tag: "Ctrl+Tab", key: Qt.Key_Tab, modifiers: Qt.ControlModifier, from: "about", to: "general"},
            {tag: "Ctrl+Tab in the middle", key: Qt.Key_Tab, modifiers: Qt.ControlModifier, from: "meetings", to: "transcripts"},
            {tag: "Ctrl+Shift+Tab", key: Qt.Key_Backtab, modifiers: Qt.ControlModifier | Qt.ShiftModifier, from: "general", to: "about"},
            {tag: "Ctrl+PageDown", key: Qt.Key_PageDown, modifiers: Qt.ControlModifier, from: "general", to: "meetings"},
            {tag: "Ctrl+PageUp", key: Qt.Key_PageUp, modifiers: Qt.ControlModifier, from: "meetings", to: "general"},
        ]
    }

    function test_ctrlTabStepsThroughTheTabsAroundTheEnds(data) {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        var t = make(data.from)
        t.content.enterPane()
        keyClick(data.key, data.modifiers)
        compare(t.settings.tab, data.to)
        var pane = findChild(t.content, "paneLoader").item
        verify(inside(testCase.Window.window.activeFocusItem, pane), "the focus follows into the new pane")
    }

    function test_theWindowOpensWithTheFocusInItsPaneAndClosesByKeyboard_data() {
        return [
            {tag: "Escape", key: Qt.Key_Escape, modifiers: Qt.NoModifier},
            {tag: "Ctrl+W", key: Qt.Key_W, modifiers: Qt.ControlModifier},
        ]
    }

    function test_theWindowOpensWithTheFocusInItsPaneAndClosesByKeyboard(data) {
        var developer = createTemporaryObject(developerComponent, testCase, {})
        var settings = createTemporaryObject(settingsComponent, testCase, {tab: "general", developer: developer})
        var window = windowComponent.createObject(null, {settings: settings})
        window.show()
        window.requestActivate()
        tryCompare(window, "active", true)
        var pane = findChild(window.contentItem, "paneLoader").item
        tryVerify(function() { return inside(window.activeFocusItem, pane) }, 1000,
                  "focus on open: " + window.activeFocusItem)
        // The keys go to the active window, the settings window.
        keyClick(Qt.Key_Tab)
        verify(inside(window.activeFocusItem, window.contentItem))
        keyClick(data.key, data.modifiers)
        tryCompare(window, "visible", false)
        window.destroy()
        wait(0)
    }
}
