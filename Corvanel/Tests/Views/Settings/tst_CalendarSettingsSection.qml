import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "CalendarSettingsSection"
    width: 640
    height: 600
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: meetingsComponent; FakeMeetings {} }
    Component { id: calendarComponent; FakeCalendar {} }
    Component {
        id: settingsComponent
        QtObject {
            property string tab: "meetings"
            property var meetings
            property var calendar
            readonly property var tabs: [
                {value: "general", title: "General", symbol: "gearshape"},
                {value: "meetings", title: "Meetings", symbol: "record.circle"},
                {value: "about", title: "About", symbol: "info.circle"}
            ]
            function applyRequestedTab() {}
        }
    }
    Component { id: contentComponent; SettingsContent {} }

    property var made: null
    function cleanup() {
        Theme.dark = false
        if (made)
            made.content.destroy()
        made = null
    }

    // The Meetings pane as the settings window shows it, scrolled to the Calendar section.
    function make(calendarProperties, meetingsProperties) {
        var meetings = createTemporaryObject(meetingsComponent, testCase, meetingsProperties || {})
        var props = {meetings: meetings}
        for (var key in calendarProperties || {})
            props[key] = calendarProperties[key]
        var calendar = createTemporaryObject(calendarComponent, testCase, props)
        var settings = createTemporaryObject(settingsComponent, testCase, {meetings: meetings, calendar: calendar})
        var content = createTemporaryObject(contentComponent, testCase, {settings: settings})
        var pane = findChild(content, "paneLoader").item
        pane.reduceMotion = true
        var section = findChild(pane, "calendarSettingsSection")
        verify(section, "the section is in the Meetings pane")
        made = {meetings: meetings, calendar: calendar, content: content, pane: pane, section: section}
        var flickable = pane.contentItem
        flickable.contentY = Math.min(section.mapToItem(flickable.contentItem, 0, 0).y - 12,
                                      flickable.contentHeight - flickable.height)
        return made
    }

    // The whole window, with the section in sight and an open list in the picture.
    function shot(name) {
        var window = testCase.Window.window.contentItem
        frames.drawn(window)
        grabImage(window).save(screenshotFolder + "/" + name + ".png")
    }

    function shown(t, name) {
        var item = findChild(t.section, name)
        verify(item, name)
        for (var at = item; at && at !== t.section; at = at.parent)
            if (!at.visible)
                return false
        return true
    }

    function test_eachStateOfTheSection_data() {
        return [
            {tag: "allowed", calendar: {}, meetings: {}, access: "allowedLabel", picker: true, enabled: true,
             own: "Corvanel (on this computer)"},
            {tag: "allowed-dark", dark: true, calendar: {}, meetings: {}, access: "allowedLabel", picker: true,
             enabled: true, own: "Corvanel (on this computer)"},
            {tag: "switch-off", calendar: {}, meetings: {addsUnplannedMeetings: false}, access: "allowedLabel",
             picker: false, enabled: true},
            {tag: "denied", calendar: {status: "denied"}, meetings: {}, access: "unavailableLabel", picker: false,
             enabled: false},
            {tag: "not-asked", calendar: {status: "notAsked"}, meetings: {}, access: "allowButton", picker: false,
             enabled: false},
            {tag: "no-place", calendar: {}, meetings: {}, ownTitle: "Choose a Calendar", access: "allowedLabel",
             picker: true, enabled: true, own: "Choose a Calendar"},
            {tag: "other-source", calendar: {}, meetings: {}, ownTitle: "Corvanel (Work)", access: "allowedLabel",
             picker: true, enabled: true, own: "Corvanel (Work)"},
        ]
    }

    function test_eachStateOfTheSection(data) {
        Theme.dark = !!data.dark
        var t = make(data.calendar, data.meetings)
        if (data.ownTitle)
            t.calendar.calendarOptions.setProperty(0, "title", data.ownTitle)
        compare(t.calendar.calls, ["appear"])
        compare(findChild(t.section, "header").text, "Calendar")
        compare(findChild(t.section, "footerLine0").text,
                "Recordings take the names of their events. A meeting you record that isn’t on your calendar is added to it, with a link to its transcript. Your calendar never leaves this computer.")
        compare(findChild(findChild(t.section, "accessRow"), "label").text, "Calendar access")

        // Exactly one form of the access row.
        var forms = ["allowButton", "allowedLabel", "unavailableLabel"]
        for (var i = 0; i < forms.length; ++i)
            compare(shown(t, forms[i]), forms[i] === data.access, forms[i])
        compare(shown(t, "checkAgainButton"), data.access === "unavailableLabel")
        var note = findChild(findChild(t.section, "accessRow"), "note")
        compare(note.visible, data.access === "unavailableLabel")

        // Without access the picker and the switch are disabled and keep what they hold.
        var timing = findChild(t.section, "timingPicker")
        var toggle = findChild(t.section, "addsUnplannedToggle")
        compare(timing.enabled, data.enabled)
        compare(timing.displayText, "1 minute before")
        compare(toggle.enabled, data.enabled)
        compare(toggle.checked, t.meetings.addsUnplannedMeetings)
        compare(shown(t, "unplannedCalendarRow"), data.picker)
        if (data.picker)
            compare(findChild(t.section, "calendarPicker").displayText, data.own)
        shot("settings-calendar-" + data.tag)
    }

    function test_theRowFollowsAccessWithoutReopening() {
        var t = make({status: "notAsked"})
        mouseClick(findChild(t.section, "allowButton"))
        compare(t.calendar.calls, ["appear", "requestAccess"])
        t.calendar.status = "allowed"
        verify(shown(t, "allowedLabel"))
        verify(findChild(t.section, "timingPicker").enabled)
        verify(findChild(t.section, "addsUnplannedToggle").enabled)
        verify(shown(t, "unplannedCalendarRow"))

        // Gone away and back: Check Again asks again and waits for the answer.
        t.calendar.status = "denied"
        verify(!shown(t, "unplannedCalendarRow"))
        var again = findChild(t.section, "checkAgainButton")
        compare(again.text, "Check Again")
        // By keyboard: Tab reaches the button, passes over the disabled controls and comes back.
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        var captions = findChild(t.pane, "showsFloatingCaptionsToggle")
        captions.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
        compare(testCase.Window.window.activeFocusItem, again)
        keyClick(Qt.Key_Tab)
        compare(testCase.Window.window.activeFocusItem, captions)
        keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
        keyClick(Qt.Key_Space)
        compare(t.calendar.calls, ["appear", "requestAccess", "requestAccess"])
        t.calendar.checking = true
        compare(again.text, "Checking…")
        verify(!again.enabled)
        shot("settings-calendar-checking")
        t.calendar.checking = false
        t.calendar.status = "allowed"
        verify(shown(t, "allowedLabel"))
    }

    function test_thePickersByKeyboardAndPointer_data() { return [{tag: "light", dark: false}, {tag: "dark", dark: true}] }

    function test_thePickersByKeyboardAndPointer(data) {
        Theme.dark = data.dark
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        var t = make({})
        var timing = findChild(t.section, "timingPicker")

        // The arrow keys step from choice to choice, past the divider before Never.
        timing.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Down)
        compare(t.meetings.calendarOfferTiming, 120)
        compare(timing.displayText, "2 minutes before")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(t.meetings.calendarOfferTiming, -1)
        compare(timing.displayText, "Never")
        compare(t.calendar.calls, ["appear", "timing 1", "timing 2", "timing 3", "timing 4"])
        // Open, the list shows the divider above Never; Escape closes it and changes nothing.
        keyClick(Qt.Key_Space)
        tryCompare(timing.popup, "opened", true)
        shot("settings-calendar-timing-list-" + data.tag)
        keyClick(Qt.Key_Escape)
        tryCompare(timing.popup, "visible", false)
        compare(t.meetings.calendarOfferTiming, -1)

        // The calendars under their sources' titles; the open list is in the picture.
        var picker = findChild(t.section, "calendarPicker")
        compare(picker.displayText, "Corvanel (on this computer)")
        picker.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        tryCompare(picker.popup, "opened", true)
        var list = findChild(picker.popup.contentItem, "optionList") || picker.popup.contentItem
        tryVerify(function() { return list.count === 4 })
        shot("settings-calendar-open-list-" + data.tag)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryCompare(picker.popup, "visible", false)
        compare(t.meetings.unplannedMeetingsCalendar, "work-9")
        compare(picker.displayText, "Calendar 9")

        // A pointer's choice too; a chosen calendar that is gone shows the own calendar.
        mouseClick(picker)
        tryCompare(picker.popup, "opened", true)
        tryVerify(function() { return list.itemAtIndex(3) !== null })
        mouseClick(list.itemAtIndex(3))
        tryCompare(picker.popup, "visible", false)
        compare(t.meetings.unplannedMeetingsCalendar, "work-10")
        compare(picker.displayText, "Calendar 10")
        t.calendar.calendarOptions.remove(3)
        compare(picker.displayText, "Corvanel (on this computer)")

        // The switch by keyboard hides the picker and keeps the chosen calendar.
        var toggle = findChild(t.section, "addsUnplannedToggle")
        toggle.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(t.meetings.addsUnplannedMeetings, false)
        verify(!shown(t, "unplannedCalendarRow"))
        compare(t.meetings.unplannedMeetingsCalendar, "work-10")
    }
}
