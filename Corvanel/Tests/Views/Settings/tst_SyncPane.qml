import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "SyncPane"
    width: 640
    height: 600
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: syncComponent; FakeSync {} }
    Component {
        id: settingsComponent
        QtObject {
            property string tab: "icloud"
            property var sync
            readonly property var tabs: [
                {value: "general", title: "General", symbol: "gearshape"},
                {value: "icloud", title: "Sync", symbol: "icloud"},
                {value: "about", title: "About", symbol: "info.circle"}
            ]
            function applyRequestedTab() {}
        }
    }
    Component { id: contentComponent; SettingsContent {} }

    readonly property string key: "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789"
    // The engine's status codes.
    readonly property var status: ({signedOut: 0, accountChanged: 1, deleted: 2, storageFull: 3, off: 4, locked: 5,
                                    on: 6})

    property var made: null
    function cleanup() {
        Theme.dark = false
        if (made)
            made.content.destroy()
        made = null
    }

    // The whole window, so that an open sheet is in the picture.
    function shot(name) {
        var window = testCase.Window.window.contentItem
        frames.drawn(window)
        grabImage(window).save(screenshotFolder + "/" + name + ".png")
    }

    // The pane over a fake whose switch and action rows are what the application's rules make of
    // `facts` ({available, status, working, keyMissing, server, damaged}); `properties` set the rest.
    function make(facts, properties) {
        var props = fixtures.syncFacts(facts.available !== false, facts.status, facts.working === true,
                                       facts.keyMissing === true, facts.server || "", facts.damaged || 0)
        for (var name in properties || {})
            props[name] = properties[name]
        var sync = createTemporaryObject(syncComponent, testCase, props)
        var settings = createTemporaryObject(settingsComponent, testCase, {sync: sync})
        var content = createTemporaryObject(contentComponent, testCase, {settings: settings})
        made = {sync: sync, content: content, pane: findChild(content, "paneLoader").item}
        made.pane.reduceMotion = true
        return made
    }

    function find(name) { return findChild(made.content, name) }
    function sheet(loader) { return find(loader).item }
    function shows(name) { var item = find(name); return item !== null && item.visible }

    function test_statuses_data() {
        return [
            {tag: "off", status: status.off, line: "Off. Meetings stay on this computer.", on: false, enabled: true,
             actions: "", shot: "off"},
            {tag: "on", status: status.on, line: "On", on: true, enabled: true, actions: "", shot: "on"},
            {tag: "turning on", status: status.on, working: true, line: "Turning on…", on: true, enabled: false,
             actions: ""},
            {tag: "turning on, not yet reported", status: status.off, working: true,
             line: "Off. Meetings stay on this computer.", on: false, enabled: false, actions: ""},
            {tag: "locked", status: status.locked, keyMissing: true,
             line: "Enter the recovery key to open your meetings on this computer.", on: true, enabled: true,
             actions: "recoveryKey", shot: "locked"},
            // Until the server tells of a key this computer lacks, there may be no key yet at all.
            {tag: "locked before the server told", status: status.locked,
             line: "Waiting for the key to your meetings from your sync server.", on: true, enabled: true,
             actions: ""},
            {tag: "locked, the server out of reach", status: status.locked, server: "Could not reach your sync server.",
             line: "Could not reach your sync server.", on: true, enabled: true, actions: "",
             shot: "unreachable-first"},
            {tag: "signed out", status: status.signedOut,
             line: "Paused: this computer is signed out of your sync server.", on: true, enabled: true, actions: ""},
            {tag: "account changed", status: status.accountChanged,
             line: "Paused: this computer signed in to another account on your sync server.", on: true,
             enabled: true, actions: ""},
            {tag: "deleted", status: status.deleted,
             line: "Paused: Corvanel’s data was deleted from your sync server. Turn sync on again to upload this computer’s library.",
             on: true, enabled: true, actions: ""},
            {tag: "storage full", status: status.storageFull,
             line: "Paused: your sync server’s storage is full. Nothing on this computer is affected.", on: true,
             enabled: true, actions: "storage"},
            {tag: "unavailable", available: false, status: status.off, line: "Off", on: false, enabled: false,
             actions: "", shot: "unavailable"},
            {tag: "unavailable whatever the status", available: false, status: status.locked, keyMissing: true,
             line: "Off", on: true, enabled: false, actions: "recoveryKey"},
        ]
    }

    function test_statuses(data) {
        var t = make(data)
        compare(find("switchTitle").text, "Sync with your server")
        compare(find("statusLine").text, data.line)
        compare(find("syncToggle").checked, data.on)
        compare(find("syncToggle").enabled, data.enabled)
        compare(shows("actionRow"), data.actions !== "")
        compare(shows("tryAgainButton"), data.actions === "storage")
        compare(shows("enterRecoveryKeyButton"), data.actions === "recoveryKey")
        compare(shows("errorRow"), false)
        compare(findChild(find("syncSection"), "problemRow"), null)
        var footer = findChild(find("syncSection"), "footer")
        compare(footer.visible, data.available === false)
        if (data.available === false)
            compare(findChild(footer, "footerLine0").text, "Sync isn’t available until your sync server is set up below.")
        // The rest of the pane is there whatever sync is doing.
        verify(shows("whatSyncsSection"))
        verify(shows("privacySection"))
        verify(shows("serverSection"))

        // The switch asks the controller and moves only when the status does.
        mouseClick(find("syncToggle"))
        compare(t.sync.calls, data.enabled ? ["setSyncOn " + !data.on] : [])
        compare(find("syncToggle").checked, data.on)
        if (data.actions === "storage") {
            mouseClick(find("tryAgainButton"))
            compare(t.sync.calls[t.sync.calls.length - 1], "retryStorage")
        }
        if (data.shot)
            for (var dark of [false, true]) {
                Theme.dark = dark
                shot("settings-sync-" + data.shot + (dark ? "-dark" : "-light"))
            }
    }

    function test_rows() {
        make({status: status.off})
        var rows = [
            ["whatSyncsSection", "What syncs", [
                ["text.quote", "Transcripts, titles, and names", "On every computer that syncs with your sync server."],
                ["waveform", "Recordings", "Uploaded from the computer that recorded them, and downloaded only when a meeting is opened. About 110 MB an hour of meetings counts toward your sync server’s storage."],
                ["person.wave.2", "Remembered voices", "So your other devices recognize the people you named, and you."]]],
            ["privacySection", "Privacy", [
                ["lock.shield", "End-to-end encrypted", "Meetings are encrypted on this computer with a key only your devices hold. Neither your sync server nor Corvanel can read them."],
                ["key", "Your recovery key", "Shown once when you turn sync on. It opens your meetings on your other computers. Keep it safe: no one can recover it for you."],
                ["trash", "Deleting reaches every device", "A deleted meeting stays in Recently Deleted on all your devices for 30 days, then is removed from them and from your sync server."]]]]
        for (var section of rows) {
            var item = find(section[0])
            compare(findChild(item, "header").text, section[1])
            var column = findChild(item, "title").parent.parent.parent.parent
            compare(column.children.length, 3)
            for (var i = 0; i < 3; ++i) {
                var row = column.children[i]
                compare(row.systemImage, section[2][i][0])
                verify(findChild(row, "symbol").isKnown, section[2][i][0])
                compare(findChild(row, "title").text, section[2][i][1])
                compare(findChild(row, "detail").text, section[2][i][2])
            }
        }
    }

    function test_errorComesBeforeTheActions() {
        var t = make({status: status.storageFull},
                     {lastError: "Can’t reach your sync server: the connection was refused."})
        verify(shows("errorRow"))
        verify(shows("actionRow"))
        compare(find("errorText").text, "Can’t reach your sync server: the connection was refused.")
        compare(find("errorText").color, Theme.appAmber)
        verify(find("errorRow").y < find("actionRow").y)
        for (var dark of [false, true]) {
            Theme.dark = dark
            shot("settings-sync-storage-full-error" + (dark ? "-dark" : "-light"))
        }
    }

    function test_problemsAreSaidEachOnItsOwnLineWhileTheyHold_data() {
        return [
            {tag: "one damaged record", facts: {status: status.on, damaged: 1},
             lines: ["1 record from your sync server was refused as damaged. It is kept to try again when a good copy arrives."]},
            {tag: "the server and three records", facts: {status: status.on, damaged: 3, server: "The connection to your sync server was lost."},
             lines: ["The connection to your sync server was lost.",
                     "3 records from your sync server were refused as damaged. They are kept to try again when good copies arrive."],
             shot: "problems"},
            {tag: "a key missing beside the server", facts: {status: status.locked, keyMissing: true, server: "Could not reach your sync server."},
             lines: ["Could not reach your sync server."]},
            {tag: "nothing once sync is off", facts: {status: status.off, damaged: 2, server: "Could not reach your sync server."},
             lines: []},
        ]
    }

    function test_problemsAreSaidEachOnItsOwnLineWhileTheyHold(data) {
        var t = make(data.facts)
        var texts = []
        var column = find("switchRow").parent
        for (var i = 0; i < column.children.length; ++i)
            if (column.children[i].objectName === "problemRow") {
                var label = findChild(column.children[i], "problemText")
                compare(label.color, Theme.appAmber)
                texts.push(label.text)
            }
        compare(texts, data.lines)
        if (data.lines.length > 0)
            verify(findChild(column, "problemRow").y > find("switchRow").y)
        // A problem that goes takes its line with it.
        t.sync.problems = []
        tryVerify(function() { return findChild(column, "problemRow") === null })
        if (data.shot) {
            t.sync.problems = data.lines
            shot("settings-sync-" + data.shot)
        }
    }

    function test_aKeyThatArrivesOpensTheSheetOnce() {
        var t = make({status: status.on})
        verify(!sheet("recoveryKeySheetLoader"))
        t.sync.recoveryKey = key
        var shown = sheet("recoveryKeySheetLoader")
        verify(shown)
        tryVerify(function() { return shown.opened })
        var content = shown.contentItem
        compare(findChild(content, "keyText").text, key)
        compare(findChild(content, "sheetTitle").text, "Save Your Recovery Key")

        // Neither Escape nor Done closes it before the key is said to be safe.
        var done = findChild(content, "doneButton")
        verify(!done.enabled)
        keyClick(Qt.Key_Escape)
        verify(shown.opened)

        // Copying twice keeps "Copied"; each press copies.
        var copy = findChild(content, "copyButton")
        compare(copy.text, "Copy")
        mouseClick(copy)
        mouseClick(copy)
        compare(copy.text, "Copied")
        mouseClick(findChild(content, "saveButton"))
        compare(t.sync.calls, ["copyRecoveryKey", "copyRecoveryKey", "saveRecoveryKey"])
        for (var dark of [false, true]) {
            Theme.dark = dark
            shot("settings-sync-recovery-key" + (dark ? "-dark" : "-light"))
        }
        Theme.dark = false

        // A save that failed is said under the buttons.
        t.sync.keyFileError = "The recovery key wasn’t saved: you can’t write to that folder. Choose another place."
        var failure = findChild(content, "saveError")
        verify(failure.visible)
        compare(failure.color, Theme.appAmber)
        shot("settings-sync-recovery-key-save-failed-light")

        // Ticked, then unticked: Done follows the box.
        var saved = findChild(content, "savedCheck")
        mouseClick(saved)
        verify(done.enabled)
        mouseClick(saved)
        verify(!done.enabled)
        keyClick(Qt.Key_Escape)
        verify(shown.opened)
        // Another key in its place starts over: unticked, and "Copy" again.
        mouseClick(saved)
        verify(done.enabled)
        t.sync.recoveryKey = "0000-1111-2222-3333-4444-5555-6666-7777"
        verify(!done.enabled)
        compare(copy.text, "Copy")
        mouseClick(saved)
        mouseClick(done)
        compare(t.sync.calls[t.sync.calls.length - 1], "recoveryKeyDone")
        tryVerify(function() { return !sheet("recoveryKeySheetLoader") })
        wait(0)
        verify(!sheet("recoveryKeySheetLoader"))
    }

    function test_escapeOnceTickedIsDone() {
        var t = make({status: status.on}, {recoveryKey: key})
        var shown = sheet("recoveryKeySheetLoader")
        tryVerify(function() { return shown.opened })
        mouseClick(findChild(shown.contentItem, "savedCheck"))
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !sheet("recoveryKeySheetLoader") })
        compare(t.sync.calls, ["recoveryKeyDone"])
        // A new key is a new sheet, unticked.
        t.sync.recoveryKey = "0000-1111-2222-3333-4444-5555-6666-7777"
        shown = sheet("recoveryKeySheetLoader")
        tryVerify(function() { return shown.opened })
        verify(!findChild(shown.contentItem, "savedCheck").checked)
        verify(!findChild(shown.contentItem, "doneButton").enabled)
        compare(findChild(shown.contentItem, "copyButton").text, "Copy")
    }

    function openEntrySheet() {
        var t = make({status: status.locked, keyMissing: true})
        mouseClick(find("enterRecoveryKeyButton"))
        var shown = sheet("recoveryKeyEntrySheetLoader")
        verify(shown)
        tryVerify(function() { return shown.opened })
        t.entry = shown
        t.field = findChild(shown.contentItem, "keyField")
        t.unlock = findChild(shown.contentItem, "unlockButton")
        return t
    }

    function test_whatUnlocks_data() {
        return [
            {tag: "as printed", text: key, unlocks: true},
            {tag: "lower case", text: key.toLowerCase(), unlocks: true},
            {tag: "without dashes", text: key.replace(/-/g, ""), unlocks: true},
            {tag: "blanks between groups", text: key.replace(/-/g, " "), unlocks: true},
            {tag: "O and I for 0 and 1", text: "ABCD-EFGH-JKMN-PQRS-TVWX-YZOI-2345-6789", unlocks: true},
            {tag: "a U", text: "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-678U", unlocks: false},
            {tag: "31 characters", text: key.slice(0, -1), unlocks: false},
            {tag: "33 characters", text: key + "9", unlocks: false},
            {tag: "empty", text: "", unlocks: false},
        ]
    }

    function test_whatUnlocks(data) {
        var t = openEntrySheet()
        verify(!t.unlock.enabled)
        t.field.forceActiveFocus()
        t.field.text = data.text
        compare(t.unlock.enabled, data.unlocks)
        // Return does what Unlock does, and nothing for a text that can't be a key.
        keyClick(Qt.Key_Return)
        compare(t.sync.calls, data.unlocks ? ["enterRecoveryKey " + data.text] : [])
    }

    function test_aWrongKeyThenTheRightOne() {
        var t = openEntrySheet()
        compare(findChild(t.entry.contentItem, "sheetTitle").text, "Enter Your Recovery Key")
        compare(t.field.placeholderText, "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX")
        var failed = findChild(t.entry.contentItem, "failedText")
        verify(!failed.visible)
        t.field.text = key.toLowerCase()
        mouseClick(t.unlock)
        compare(t.sync.calls, ["enterRecoveryKey " + key.toLowerCase()])
        // One attempt at a time.
        verify(!t.unlock.enabled)
        mouseClick(t.unlock)
        compare(t.sync.calls.length, 1)
        t.sync.recoveryKeyEntered(false)
        verify(failed.visible)
        compare(failed.text, "That isn’t the recovery key for these meetings.")
        compare(failed.color, Theme.appAmber)
        compare(t.field.text, key.toLowerCase())
        for (var dark of [false, true]) {
            Theme.dark = dark
            shot("settings-sync-recovery-key-entry" + (dark ? "-dark" : "-light"))
        }
        Theme.dark = false
        // The note stays while the user types, and while the next attempt runs.
        t.field.text = key
        verify(failed.visible)
        mouseClick(t.unlock)
        verify(failed.visible)
        t.sync.recoveryKeyEntered(true)
        tryVerify(function() { return !sheet("recoveryKeyEntrySheetLoader") })
        verify(!made.pane.enteringRecoveryKey)
    }

    function test_cancelClosesAndALateAnswerIsIgnored() {
        var t = openEntrySheet()
        t.field.text = key
        mouseClick(t.unlock)
        mouseClick(findChild(t.entry.contentItem, "cancelButton"))
        tryVerify(function() { return !sheet("recoveryKeyEntrySheetLoader") })
        mouseClick(find("enterRecoveryKeyButton"))
        var again = sheet("recoveryKeyEntrySheetLoader")
        tryVerify(function() { return again.opened })
        compare(findChild(again.contentItem, "keyField").text, "")
        t.sync.recoveryKeyEntered(false)
        verify(!findChild(again.contentItem, "failedText").visible)
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !sheet("recoveryKeyEntrySheetLoader") })
    }

    function test_server() {
        var t = make({status: status.off})
        var server = t.sync.server
        server.host = "db.example.org"
        server.database = "corvanel_alice"
        server.role = "alice"
        server.hasPassword = true
        server.error = "A server on another computer needs its CA certificate, so that this computer can check who it is talking to."
        var section = find("serverSection")
        compare(findChild(section, "header").text, "Server")
        // Shown, the section reads the settings and asks the keyring for the password once.
        compare(server.reloads, 1)
        compare(find("hostField").text, "db.example.org")
        compare(find("portField").text, "5432")
        compare(find("passwordField").placeholderText, "Stored in your keyring")
        compare(find("passwordField").echoMode, TextInput.Password)
        compare(find("serverNote").color, Theme.appAmber)
        verify(!find("saveServerButton").enabled)
        // Scrolled to the end, so that the section is in the picture.
        // Once the wrapped rows above have their heights.
        frames.drawn(made.content)
        made.pane.reveal(find("saveServerButton"))
        for (var dark of [false, true]) {
            Theme.dark = dark
            shot("settings-sync-server" + (dark ? "-dark" : "-light"))
        }
        Theme.dark = false

        // What is typed goes to the form; the password only to Save.
        find("hostField").forceActiveFocus()
        find("hostField").selectAll()
        keyClick(Qt.Key_L); keyClick(Qt.Key_O)
        compare(server.host, "lo")
        find("passwordField").forceActiveFocus()
        keyClick(Qt.Key_S); keyClick(Qt.Key_E)
        verify(server.passwordEdited)
        server.error = ""
        server.canSave = true
        made.pane.reveal(find("saveServerButton"))
        mouseClick(find("saveServerButton"))
        compare(t.sync.calls, ["save se"])
        compare(find("passwordField").text, "")
        made.pane.reveal(find("chooseCAFileButton"))
        mouseClick(find("chooseCAFileButton"))
        compare(t.sync.calls[1], "chooseCAFile")
    }
}
