import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "OnboardingPages"
    width: 660
    height: 600
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component {
        id: viewComponent
        Rectangle {
            property alias view: view
            property alias onboarding: view.onboarding
            width: 640
            height: 580
            color: Theme.appCanvas
            OnboardingView { id: view; anchors.fill: parent; onboarding: null }
        }
    }

    property var runs: []
    function cleanup() {
        Theme.dark = false
    }

    // A stand-in for the recovery-key sheet's rules, with what the sheet asks of them.
    Component {
        id: keysComponent
        QtObject {
            property string recoveryKey: ""
            property string keyFileError: ""
            property var calls: []
            function copyRecoveryKey() { calls = calls.concat(["copyRecoveryKey"]) }
            function saveRecoveryKey() { calls = calls.concat(["saveRecoveryKey"]) }
        }
    }

    function show(steps, startsRecording, keys) {
        var run = onboardingFixtures.run(steps, startsRecording === true, keys || null)
        runs.push(run)
        var box = createTemporaryObject(viewComponent, testCase, {onboarding: run})
        verify(box)
        tryVerify(function() { return box.view.page !== null && box.view.page.opacity > 0.99 }, 3000)
        return box
    }
    function shot(box, name) {
        frames.drawn(box)
        grabImage(box).save(screenshotFolder + "/onboarding-page-" + name + ".png")
    }
    // The whole window, so that an open sheet is in the picture.
    function shotWindow(name) {
        var window = testCase.Window.window.contentItem
        frames.drawn(window)
        grabImage(window).save(screenshotFolder + "/onboarding-page-" + name + ".png")
    }
    function sheetOf(box) {
        return findChild(box.view, "recoveryKeySheetLoader").item
    }
    function part(box, name) {
        var found = findChild(box.view.page, name)
        verify(found !== null, name)
        return found
    }

    function test_everyPage_data() {
        return [
            {tag: "welcome", title: "Every meeting, kept", button: "Get Started", notNow: false},
            {tag: "recording", title: "Hear both sides", button: "Continue", notNow: true},
            {tag: "speakers", title: "Know who’s speaking", button: "Continue", notNow: true},
            {tag: "calendar", title: "Before each meeting", button: "Continue", notNow: true},
            {tag: "notifications", title: "Know when it’s written", button: "Continue", notNow: true},
            {tag: "sync", title: "On your other computers too", button: "Turn On Sync", notNow: true},
            {tag: "ready", title: "You’re all set", button: "Done", notNow: false},
        ]
    }
    function test_everyPage(data) {
        var all = ["welcome", "recording", "speakers", "calendar", "notifications", "sync", "ready"]
        var box = show(all, false)
        for (var i = 0; i < all.indexOf(data.tag); ++i)
            box.onboarding.next()
        tryVerify(function() { return box.view.page !== null && box.view.page.step === data.tag && box.view.page.opacity > 0.99 }, 3000)
        compare(part(box, "title").text, data.title)
        compare(part(box, "mainButton").text, data.button)
        compare(part(box, "notNow").visible, data.notNow)
        compare(part(box, "dots").opacity, 1)
        compare(part(box, "dots").Accessible.name, "Step " + (all.indexOf(data.tag) + 1) + " of 7")
        verify(part(box, "scene").item !== null)
        shot(box, data.tag)
        Theme.dark = true
        shot(box, data.tag + "-dark")
    }

    // Each page opens with the focus on its main button (Get Started on the welcome page); Tab then walks
    // its controls in reading order, each in sight, and comes back round to it. Continue, the default
    // button, looks otherwise while it holds the focus than while Not Now does.
    function test_tabWalksEachPageInReadingOrder_data() {
        return [
            {tag: "welcome", stops: ["mainButton"]},
            {tag: "recording", stops: ["notNow", "mainButton"]},
            {tag: "speakers", stops: ["modeMeetingApp", "modeVoice", "notNow", "mainButton"]},
            {tag: "calendar", stops: ["opensAtLogin", "notNow", "mainButton"]},
        ]
    }
    function test_tabWalksEachPageInReadingOrder(data) {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
        var window = testCase.Window.window
        var box = show([data.tag, "ready"], false)
        var main = part(box, "mainButton")
        tryCompare(window, "activeFocusItem", main)
        var names = []
        var last = null
        for (var i = 0; i < data.stops.length; ++i) {
            keyClick(Qt.Key_Tab)
            var focused = window.activeFocusItem
            names.push(focused.objectName)
            var at = focused.mapToItem(box, 0, 0)
            verify(at.x >= 0 && at.y >= 0 && at.x + focused.width <= box.width && at.y + focused.height <= box.height,
                   focused.objectName + " is out of sight")
            if (last !== null)
                verify(at.y > last.y + 1 || (Math.abs(at.y - last.y) <= 1 && at.x > last.x),
                       focused.objectName + " comes before the control above or beside it")
            last = at
        }
        compare(names, data.stops)

        if (data.tag === "recording") {
            // Just outside Continue's leading edge, between the two buttons: the ring is there only while
            // Continue holds the focus, not while Not Now does.
            var notNow = part(box, "notNow")
            var beside = main.mapToItem(box, -2, main.height / 2)
            notNow.forceActiveFocus(Qt.TabFocusReason)
            frames.drawn(box)
            var withoutFocus = grabImage(box).pixel(Math.round(beside.x), Math.round(beside.y))
            main.forceActiveFocus(Qt.TabFocusReason)
            frames.drawn(box)
            var withFocus = grabImage(box).pixel(Math.round(beside.x), Math.round(beside.y))
            verify(!Qt.colorEqual(withFocus, withoutFocus), "Continue looks the same with and without the focus")
            shot(box, "recording-continue-focused")
        }
    }

    function test_speakerModes() {
        var box = show(["speakers", "ready"], false)
        compare(box.onboarding.speakerMode, "meetingApp")
        // What the meeting-app way needs is named in this desktop's words.
        compare(part(box, "modeMeetingApp").note, "Needs access to the accessibility bus")
        var voice = part(box, "modeVoice")
        mouseClick(voice)
        compare(box.onboarding.speakerMode, "voice")
        verify(voice.Accessible.checked)
        compare(part(box, "scene").item.mode, "voice")
    }

    function test_waitingSpeakersAndOnePage() {
        var box = show(["speakers", "ready"], false)
        box.onboarding.pressMain()
        tryCompare(box.onboarding, "waitsForAccessibility", true)
        compare(part(box, "mainButton").text, "Open Settings…")
        verify(part(box, "notNow").enabled)
        verify(findChild(box.view.page, "waiting") !== null)
        shot(box, "speakers-waiting")
        box.onboarding.skip()
        tryVerify(function() { return box.view.page.step === "ready" })

        var one = show(["calendar"], false)
        compare(part(one, "dots").opacity, 0)
        shot(one, "one-page")
    }

    function test_syncErrorAndDownload() {
        var box = show(["sync", "ready"], true)
        box.onboarding.syncError = "Corvanel couldn’t reach your sync server."
        tryVerify(function() { return findChild(box.view.page, "syncError") !== null })
        compare(findChild(box.view.page, "syncError").text, "Corvanel couldn’t reach your sync server.")
        shot(box, "sync-error")
        box.onboarding.next()
        tryVerify(function() { return box.view.page.step === "ready" })
        compare(part(box, "mainButton").text, "Start Recording")
        onboardingFixtures.download(box.onboarding, undefined, true)
        tryVerify(function() { return findChild(box.view.page, "download") !== null })
        compare(findChild(box.view.page, "download").text, "Downloading the speech model…")
        onboardingFixtures.download(box.onboarding, 0.42, true)
        verify(findChild(box.view.page, "download").text.indexOf("42") > 0)
        shot(box, "ready-42")
        onboardingFixtures.download(box.onboarding, null, false)
        tryVerify(function() { return findChild(box.view.page, "download") === null })
    }

    function test_recoveryKeySheetOverTheSyncPage() {
        var keys = createTemporaryObject(keysComponent, testCase)
        var box = show(["sync", "ready"], false, keys)
        verify(!sheetOf(box))
        keys.recoveryKey = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789"
        tryVerify(function() { return sheetOf(box) && sheetOf(box).opened })
        var content = sheetOf(box).contentItem
        compare(findChild(content, "keyText").text, keys.recoveryKey)
        mouseClick(findChild(content, "copyButton"))
        compare(keys.calls, ["copyRecoveryKey"])
        shotWindow("sync-recovery-key")

        // The page's keys wait under the sheet: Escape neither skips the page nor closes an unsaved key.
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Return)
        verify(sheetOf(box).opened)
        compare(box.onboarding.currentStep, "sync")

        mouseClick(findChild(content, "savedCheck"))
        mouseClick(findChild(content, "doneButton"))
        tryVerify(function() { return box.view.page.step === "ready" })
        compare(keys.recoveryKey, "")
        tryVerify(function() { return !sheetOf(box) })

        // A key that arrives on another page opens the sheet there, and its end leaves that page up.
        keys.recoveryKey = "0000-1111-2222-3333-4444-5555-6666-7777"
        tryVerify(function() { return sheetOf(box) && sheetOf(box).opened })
        mouseClick(findChild(sheetOf(box).contentItem, "savedCheck"))
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !sheetOf(box) })
        compare(box.onboarding.currentStep, "ready")
        verify(!box.onboarding.isClosed)
    }
}
