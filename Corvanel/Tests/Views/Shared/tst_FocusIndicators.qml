import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel
import "../Support"

// Every kind of the views' own focusable controls draws its focus ring itself and tells assistive
// technologies what it is: Tab onto it changes its pixels, and its element has its true role and states.
TestCase {
    id: testCase
    name: "FocusIndicators"
    width: 400
    height: 200
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    // The control under test sits alone in `holder`, with room for a ring around it; Tab comes to it
    // from `start`, outside the picture.
    Component {
        id: frameComponent
        Rectangle {
            property alias start: start
            property alias holder: holder
            property Item control: holder.children.length > 0 ? holder.children[0] : null
            width: 400
            height: 200
            color: Theme.appCanvas
            Button { id: start; text: "Before"; x: 300; y: 150 }
            Item { id: holder; x: 10; y: 10; width: 280; height: 120 }
        }
    }
    Component { id: toggle; ToggleSwitch { x: 8; y: 8; width: 40; height: 24; text: "Open Corvanel at login" } }
    Component { id: tab; PaneTab { x: 8; y: 8; text: "General"; symbol: "gearshape" } }
    Component { id: link; LinkButton { x: 8; y: 8; text: "Privacy Policy" } }
    Component { id: defaultButton; DefaultButton { x: 8; y: 8; text: "Continue" } }
    Component {
        id: settingsMode
        SpeakerModeOption { x: 8; y: 8; width: 260; title: "By voice"; detail: "Name someone once." }
    }
    Component {
        id: onboardingMode
        SpeakerModeRow { x: 8; y: 8; width: 260; mode: "voice"; selection: "meetingApp"; title: "By voice"; detail: "Name someone once." }
    }

    function test_tabShowsTheRingAndTheElementTellsWhatItIs_data() {
        return [
            {tag: "switch", component: toggle, role: Accessible.CheckBox, name: "Open Corvanel at login"},
            {tag: "pane tab", component: tab, role: Accessible.PageTab, name: "General"},
            {tag: "link", component: link, role: Accessible.Link, name: "Privacy Policy"},
            {tag: "default button", component: defaultButton, role: Accessible.Button, name: "Continue"},
            {tag: "settings mode row", component: settingsMode, role: Accessible.RadioButton, name: "By voice"},
            {tag: "first-run mode row", component: onboardingMode, role: Accessible.RadioButton, name: "By voice"},
        ]
    }

    function test_tabShowsTheRingAndTheElementTellsWhatItIs(data) {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        var frame = createTemporaryObject(frameComponent, testCase)
        var control = data.component.createObject(frame.holder)
        verify(control)
        frames.drawn(frame)
        var unfocused = grabImage(frame.holder)

        frame.start.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(control.activeFocus, "Tab reaches the " + data.tag + ", not " + testCase.Window.window.activeFocusItem)
        frames.drawn(frame)
        var focused = grabImage(frame.holder)
        focused.save(screenshotFolder + "/focus-" + data.tag.replace(/ /g, "-") + ".png")
        verify(!focused.equals(unfocused), "the focused " + data.tag + " looks as it does without focus")

        var facts = fixtures.accessibleFacts(control)
        compare(facts.role, data.role)
        compare(facts.name, data.name)
        verify(facts.enabled)
        verify(facts.focused)
        verify(facts.actions.indexOf("Press") >= 0 || facts.actions.indexOf("Toggle") >= 0, facts.actions)

        // Greyed, it reads as not enabled and offers nothing to press.
        control.enabled = false
        facts = fixtures.accessibleFacts(control)
        verify(!facts.enabled, data.tag + " reads as enabled while greyed")
        compare(facts.actions.length, 0)
    }

    // A press of the pointer focuses a switch without ringing it, as the desktop's controls do.
    function test_aClickedSwitchShowsNoRing() {
        var frame = createTemporaryObject(frameComponent, testCase)
        var control = toggle.createObject(frame.holder)
        frames.drawn(frame)
        mouseClick(control)
        verify(control.activeFocus)
        verify(!findChild(control, "focusRing").visible)
        frame.start.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(findChild(control, "focusRing").visible)
    }

    // The switch and the rows tell their checked state, and a row its selection.
    function test_checkedAndSelectedStates() {
        var frame = createTemporaryObject(frameComponent, testCase)
        var sw = toggle.createObject(frame.holder)
        verify(!fixtures.accessibleFacts(sw).checked)
        sw.checked = true
        verify(fixtures.accessibleFacts(sw).checked)
        sw.destroy()
        var row = onboardingMode.createObject(frame.holder)
        verify(!fixtures.accessibleFacts(row).checked)
        row.selection = "voice"
        var facts = fixtures.accessibleFacts(row)
        verify(facts.checked)
        verify(facts.selected)
    }
}
