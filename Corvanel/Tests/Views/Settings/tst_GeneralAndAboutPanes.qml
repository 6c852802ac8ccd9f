import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "GeneralAndAboutPanes"
    width: 640
    height: 600
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: generalComponent; FakeGeneral {} }
    Component { id: updatesComponent; FakeUpdates {} }
    Component { id: appearanceComponent; FakeAppearance {} }
    Component {
        id: settingsComponent
        QtObject {
            property string tab: "general"
            property var general
            property var updates
            property var appearance
            property var about
            property QtObject language: FakeLanguage {}
            readonly property var tabs: [
                {value: "general", title: "General", symbol: "gearshape"},
                {value: "about", title: "About", symbol: "info.circle"}
            ]
            function applyRequestedTab() {}
        }
    }
    Component { id: contentComponent; SettingsContent {} }

    property var made: null
    function cleanup() {
        Theme.dark = false
        if (made) {
            made.about.document = ""
            made.content.destroy()
        }
        made = null
    }

    // The whole window, so that an open sheet is in the picture.
    function shot(name) {
        var window = testCase.Window.window.contentItem
        frames.drawn(window)
        grabImage(window).save(screenshotFolder + "/" + name + ".png")
    }

    function make(tab, options) {
        options = options || {}
        var general = createTemporaryObject(generalComponent, testCase, options.general || {})
        for (var key in options.notifications || {})
            general.notifications[key] = options.notifications[key]
        var updates = createTemporaryObject(updatesComponent, testCase, options.updates || {})
        var appearance = createTemporaryObject(appearanceComponent, testCase, options.appearance || {})
        var about = fixtures.aboutSettings(options.sandboxed || false)
        var settings = createTemporaryObject(settingsComponent, testCase,
                                             {tab: tab, general: general, updates: updates, appearance: appearance, about: about})
        var content = createTemporaryObject(contentComponent, testCase, {settings: settings})
        made = {general: general, updates: updates, appearance: appearance, about: about, settings: settings,
                content: content, pane: findChild(content, "paneLoader").item}
        if (made.pane.reduceMotion !== undefined)
            made.pane.reduceMotion = true
        return made
    }

    function find(name) { return findChild(made.content, name) }

    function appearances_data() { return [{tag: "light", dark: false}, {tag: "dark", dark: true}] }

    function test_generalDefault_data() { return appearances_data() }

    function test_generalDefault(data) {
        Theme.dark = data.dark
        var t = make("general")
        compare(find("appearancePicker").displayText, "Match System")
        verify(!find("loginToggle").checked)
        verify(!findChild(find("loginRow"), "note").visible)
        verify(find("notifyToggle").checked)
        verify(!find("deniedNote").visible)
        verify(find("appIconsToggle").checked)
        // The package manager updates this copy: no switch and no check, and the section says so.
        verify(!find("automaticRow").visible)
        compare(findChild(find("versionRow"), "label").text, "Version 0.1.0 (\u2013)")
        verify(!find("checkForUpdatesButton"))
        compare(findChild(find("updatesSection"), "footerLine0").text,
                "Corvanel is updated with the rest of your system, through your distribution’s package manager.")
        var shortcuts = [["Start or stop recording", "Ctrl+R"], ["Pause or resume recording", "Ctrl+Alt+R"],
                         ["Find in transcript", "Ctrl+F"], ["Play or pause", "Space"],
                         ["Skip 5 seconds", "← →"], ["Show Library", "Ctrl+Shift+L"]]
        for (var i = 0; i < shortcuts.length; ++i) {
            var row = find("shortcut-" + i)
            compare(findChild(row, "label").text, shortcuts[i][0])
            compare(findChild(row, "keys").text, shortcuts[i][1])
        }
        verify(!find("shortcut-6"))
        shot("settings-general-default-" + data.tag)

        // The switches hand the change to the pane's object and show what it holds.
        mouseClick(find("loginToggle"))
        mouseClick(find("notifyToggle"))
        mouseClick(find("appIconsToggle"))
        compare(t.general.calls, ["appear", "login true", "notifies false"])
        verify(find("loginToggle").checked)
        verify(!find("notifyToggle").checked)
        verify(!t.general.showsMeetingAppIcons)
    }

    function test_generalLoginError_data() { return appearances_data() }

    function test_generalLoginError(data) {
        Theme.dark = data.dark
        var message = "The autostart entry couldn’t be written in /home/ada/.config/autostart: Permission denied."
        var t = make("general", {general: {launchError: message}})
        var note = findChild(find("loginRow"), "note")
        verify(note.visible)
        compare(note.text, message)
        compare(note.color, Theme.appAmber)
        verify(!find("loginToggle").checked)
        shot("settings-general-login-error-" + data.tag)
        t.general.launchError = ""
        verify(!note.visible)
    }

    function test_generalNotificationsOff_data() { return appearances_data() }

    function test_generalNotificationsOff(data) {
        Theme.dark = data.dark
        var t = make("general", {notifications: {status: "denied"}})
        // The choice stays on; the desktop shows nothing, so the switch shows off and the note says why.
        verify(t.general.notifications.notifies)
        verify(!find("notifyToggle").checked)
        var note = find("deniedNote")
        verify(note.visible)
        compare(findChild(note, "noteText").text, "This desktop shows no notifications from Corvanel.")
        var button = findChild(note, "noteButton")
        verify(button.visible)
        compare(button.text, "Open Settings…")
        shot("settings-general-notifications-off-" + data.tag)
        mouseClick(button)
        compare(t.general.calls, ["appear", "openSystemSettings"])
        // With no settings program to open, the note has no button.
        t.general.notifications.canOpenSystemSettings = false
        verify(!button.visible)
    }

    function test_appearancePicker() {
        var t = make("general", {appearance: {appearance: "Dark"}})
        var picker = find("appearancePicker")
        // A word other than the three raw values reads as Match System.
        compare(picker.displayText, "Match System")
        t.appearance.appearance = "dark"
        compare(picker.displayText, "Dark")
        picker.activated(2)
        compare(t.appearance.chosen, ["light"])
        compare(picker.displayText, "Light")
        // The divider chooses nothing.
        picker.activated(1)
        compare(t.appearance.chosen, ["light"])
        compare(picker.displayText, "Light")
        picker.activated(0)
        compare(t.appearance.chosen, ["light", "system"])
        compare(picker.displayText, "Match System")
    }

    function test_openListsInEachAppearance_data() { return appearances_data() }

    // The open lists' rows are readable in the dark too.
    function test_openListsInEachAppearance(data) {
        Theme.dark = data.dark
        make("general")
        var names = ["appearancePicker", "languagePicker"]
        for (var i = 0; i < names.length; ++i) {
            var picker = find(names[i])
            mouseClick(picker)
            tryCompare(picker.popup, "opened", true)
            var window = testCase.Window.window.contentItem
            frames.drawn(window)
            grabImage(window).save(screenshotFolder + "/settings-" + names[i] + "-open-" + data.tag + ".png")
            picker.popup.close()
            tryCompare(picker.popup, "visible", false)
        }
    }

    function test_languageRow() {
        var t = make("general")
        var language = t.settings.language
        var picker = find("languagePicker")
        var note = find("languageNote")
        compare(picker.displayText, "Match System")
        verify(!note.visible)
        picker.activated(2)
        compare(language.language, "de")
        // The divider chooses nothing; Match System is no language.
        picker.activated(1)
        compare(language.language, "de")
        picker.activated(0)
        compare(language.language, "")

        language.languageRow = 2
        compare(picker.displayText, "Deutsch")
        language.nextLanguageName = "Deutsch"
        language.relaunchNeeded = true
        verify(note.visible)
        compare(findChild(note, "noteText").text, "Corvanel switches to Deutsch when it relaunches.")
        var button = findChild(note, "noteButton")
        compare(button.text, "Relaunch Now")
        mouseClick(button)
        compare(language.relaunches, 1)
        language.canRelaunch = false
        language.relaunchHelp = "Available once Corvanel isn’t recording or transcribing"
        verify(!button.enabled)
        compare(button.ToolTip.text, "Available once Corvanel isn’t recording or transcribing")
        mouseClick(button)
        compare(language.relaunches, 1)
    }

    function test_updatesThatTheApplicationChecks() {
        var t = make("general", {updates: {offersChecks: true, checksAutomatically: true, canCheck: false}})
        var section = find("updatesSection")
        verify(find("automaticRow").visible)
        verify(find("automaticToggle").checked)
        compare(findChild(section, "footerLine0").text,
                "Corvanel looks once a day and installs a new version the next time it quits.")
        var check = find("checkForUpdatesButton")
        verify(!check.enabled)
        t.updates.canCheck = true
        verify(check.enabled)
        mouseClick(check)
        compare(t.updates.checks, 1)
        // Turning automatic checks off takes the footer away at once.
        mouseClick(find("automaticToggle"))
        verify(!t.updates.checksAutomatically)
        verify(!findChild(section, "footer").visible)
    }

    function test_about_data() {
        return [{tag: "light", dark: false, sandboxed: false}, {tag: "dark", dark: true, sandboxed: false},
                {tag: "sandboxed", dark: false, sandboxed: true}]
    }

    function test_about(data) {
        Theme.dark = data.dark
        var t = make("about", {sandboxed: data.sandboxed})
        compare(find("name").text, "Corvanel")
        compare(find("version").text, "Version 0.1.0 (\u2013)")
        verify(!find("checkForUpdatesButton"))
        var titles = ["Meetings stay on this computer", "No accounts, ads, or tracking", "Only what a meeting needs",
                      "Deleting is deleting"]
        for (var i = 0; i < titles.length; ++i)
            compare(findChild(find("privacyRow-" + i), "title").text, titles[i])
        compare(findChild(find("privacyRow-2"), "detail").text, data.sandboxed
                ? "Corvanel notices which app is using the microphone, and asks your browser only for its meeting tab. It never sees your screen."
                : "Corvanel notices which app is using the microphone, asks your browser only for its meeting tab, and — if you allow it — reads names from the meeting window. It never sees your screen.")
        verify(findChild(find("privacyRow-3"), "detail").text.indexOf("With sync on,") > 0)
        verify(find("privacyRow-0").y + find("privacyRow-0").height > 0)
        shot("settings-about-" + data.tag)
    }

    function test_aboutOffersTheCheckWhereTheApplicationChecks() {
        var t = make("about", {updates: {offersChecks: true, canCheck: false}})
        var check = find("checkForUpdatesButton")
        verify(check)
        verify(!check.enabled)
    }

    function test_privacySheet_data() { return appearances_data() }

    function test_privacySheet(data) {
        Theme.dark = data.dark
        var t = make("about")
        mouseClick(find("privacyPolicyLink"))
        compare(t.about.document, "privacy")
        var sheet = find("documentSheet")
        tryVerify(function() { return sheet.opened })
        compare(findChild(sheet.contentItem, "sheetTitle").text, "Privacy Policy")
        var title = findChild(sheet.contentItem, "block-0")
        compare(title.kind, "title")
        compare(title.getText(0, title.length), "Corvanel Privacy Policy")
        compare(findChild(sheet.contentItem, "block-1").kind, "paragraph")
        compare(findChild(sheet.contentItem, "block-2").kind, "heading")
        verify(!findChild(sheet.contentItem, "noticesText").visible)
        shot("settings-about-privacy-" + data.tag)

        // Return closes the sheet, also while text of the body is selected.
        var paragraph = findChild(sheet.contentItem, "block-1")
        paragraph.forceActiveFocus()
        paragraph.selectAll()
        verify(paragraph.selectedText.length > 0)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return !sheet.visible })
        compare(t.about.document, "")
    }

    function test_noticesSheet_data() { return appearances_data() }

    function test_noticesSheet(data) {
        Theme.dark = data.dark
        var t = make("about")
        mouseClick(find("noticesLink"))
        var sheet = find("documentSheet")
        tryVerify(function() { return sheet.opened })
        compare(findChild(sheet.contentItem, "sheetTitle").text, "Third-Party Notices")
        var notices = findChild(sheet.contentItem, "noticesText")
        verify(notices.visible)
        verify(notices.text.indexOf("GNU General Public License") >= 0)
        verify(!findChild(sheet.contentItem, "block-0"))
        shot("settings-about-notices-" + data.tag)
        mouseClick(findChild(sheet.contentItem, "doneButton"))
        tryVerify(function() { return !sheet.visible })
        compare(t.about.document, "")
    }
}
