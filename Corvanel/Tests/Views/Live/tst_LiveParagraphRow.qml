import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "LiveParagraphRow"
    width: 640
    height: 600
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    readonly property var said: [{text: "Let's look at the numbers for the third quarter before we decide. ", isSettled: true}]

    Component {
        id: rowComponent
        LiveParagraphRow {
            width: 520
            name: "Ann"
            colorIndex: 1
            start: 75
            parts: testCase.said
            reduceMotion: false
        }
    }
    Component { id: spyComponent; SignalSpy {} }
    Component {
        id: sheetComponent
        Rectangle {
            property alias rows: column
            property string style: "page"
            property bool isCompact: false
            width: style === "floating" ? 360 : (isCompact ? 380 : 620)
            height: column.implicitHeight + 24
            color: Theme.appCanvas
            Column {
                id: column
                x: 12
                y: 12
                width: parent.width - 24
            }
        }
    }
    Component {
        id: sheetRowComponent
        LiveParagraphRow { reduceMotion: true; width: parent ? parent.width : 0 }
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function sheet(style, isCompact, rows) {
        var made = createTemporaryObject(sheetComponent, testCase, {style: style, isCompact: isCompact})
        for (var i = 0; i < rows.length; ++i) {
            var properties = rows[i]
            properties.style = style
            properties.isCompact = isCompact
            sheetRowComponent.createObject(made.rows, properties)
        }
        return made
    }

    function test_aNewRowStartsHiddenAndFadesIn() {
        var row = createTemporaryObject(rowComponent, testCase, {fadesIn: true})
        var name = findChild(row, "name")
        var fading = findChild(row, "fading")
        compare(name.opacity, 0)
        verify(fading.visible)
        compare(findChild(row, "fade").duration, 450)
        tryCompare(name, "opacity", 1)
        tryCompare(fading, "visible", false)
        compare(fading.opacity, 1)
        compare(findChild(row, "time").opacity, 1)
    }

    function test_reduceMotionShowsTheRowAtOnce() {
        var row = createTemporaryObject(rowComponent, testCase, {fadesIn: true, reduceMotion: true})
        var fading = findChild(row, "fading")
        compare(findChild(row, "name").opacity, 1)
        verify(!fading.visible)
        verify(!findChild(row, "fade").running)
        row.parts = [{text: "Let's look at the numbers ", isSettled: true}, {text: "again", isSettled: false}]
        verify(!fading.visible)
        verify(!findChild(row, "fade").running)
        compare(row.fadeNumber, 0)
    }

    function test_aNewNameCrossFadesWithTheOld() {
        var row = createTemporaryObject(rowComponent, testCase)
        var name = findChild(row, "name")
        var leaving = findChild(row, "leavingName")
        tryCompare(name, "opacity", 1)
        verify(!leaving.visible)
        row.name = "Ann Lee"
        compare(name.text, "Ann Lee")
        compare(leaving.text, "Ann")
        verify(leaving.visible)
        verify(findChild(row, "nameSwap").running)
        fuzzyCompare(name.opacity, 0, 0.001)
        fuzzyCompare(leaving.opacity, 1, 0.001)
        compare(leaving.y, name.y)
        tryCompare(leaving, "visible", false)
        compare(name.opacity, 1)
        // A row that continues the speaker shows no name to fade.
        row.continuesSpeaker = true
        row.name = "Bo"
        verify(!findChild(row, "nameSwap").running)
    }

    function test_aRowShownAtOnceKeepsItsSpeakerWhenItBecomesRecent() {
        var row = createTemporaryObject(rowComponent, testCase, {fadesIn: false})
        row.fadesIn = true
        verify(row.showsSpeaker)
        wait(600)
        compare(findChild(row, "name").opacity, 1)
        compare(findChild(row, "time").opacity, 1)
    }

    function test_reduceMotionChangesTheNameAtOnce() {
        var row = createTemporaryObject(rowComponent, testCase, {reduceMotion: true})
        row.name = "Bo"
        compare(findChild(row, "name").opacity, 1)
        verify(!findChild(row, "leavingName").visible)
        verify(!findChild(row, "nameSwap").running)
    }

    function test_afterTwoQuickChangesOnlyTheSecondFadeSettles() {
        var row = createTemporaryObject(rowComponent, testCase)
        var fade = findChild(row, "fade")
        var fading = findChild(row, "fading")
        tryCompare(fade, "running", false)
        var finished = createTemporaryObject(spyComponent, testCase, {target: fading, signalName: "finished"})
        row.parts = testCase.said.concat([{text: "Or", isSettled: false}])
        row.parts = testCase.said.concat([{text: "Or after", isSettled: false}])
        compare(row.fadeNumber, 2)
        // The first run, cut short, ends with a number that no longer counts.
        verify(fading.visible)
        row.fadeFinished(1)
        verify(fading.visible)
        tryVerify(function() { return finished.signalArguments.some(function(args) { return args[0] === 2 }) })
        verify(!fading.visible)
        compare(fading.opacity, 1)
    }

    function test_markupInTheWordsShowsAsTyped() {
        var row = createTemporaryObject(rowComponent, testCase, {parts: [{text: "<i>not italic</i>", isSettled: true}]})
        var words = findChild(row, "words")
        compare(words.text, "<i>not italic</i>")
        compare(words.length, 17)
        compare(words.textFormat, TextEdit.PlainText)
        compare(row.Accessible.description, "<i>not italic</i>")
        compare(row.Accessible.name, "Ann, 01:15")
    }

    function test_screenshots() {
        var talk = [
            {name: "Ann", colorIndex: 1, start: 75, parts: testCase.said},
            {name: "Ann", colorIndex: 1, start: 82, continuesSpeaker: true,
             parts: [{text: "The margins held up better than we feared.", isSettled: true}]},
            {name: "You", colorIndex: 0, start: 96, parts: [{text: "Good to hear. What about hiring?", isSettled: true}]},
        ]
        shot(sheet("page", false, talk), "live-row-page-regular")
        shot(sheet("page", true, talk), "live-row-page-compact")
        var aside = [
            {name: "Ann", colorIndex: 1, start: 75, parts: testCase.said},
            {name: "Bo", colorIndex: 2, start: 84, isAside: true, parts: [{text: "Right.", isSettled: true}]},
            {name: "Ann", colorIndex: 1, start: 86, parts: [{text: "So the plan stands.", isSettled: true}]},
        ]
        shot(sheet("page", false, aside), "live-row-page-aside")
        var paused = [
            {name: "You", colorIndex: 0, start: 40, parts: [{text: "Let me pause for a moment.", isSettled: true}]},
            {name: "Ann", colorIndex: 1, start: 372, pauseBefore: {at: 41, duration: 330},
             parts: [{text: "We're back. Where were we?", isSettled: true}]},
        ]
        shot(sheet("page", false, paused), "live-row-page-pause-mark")
        shot(sheet("floating", false, talk.concat(paused.slice(1))), "live-row-floating")
        var heard = [
            {name: "Ann", colorIndex: 1, start: 75, parts: [{text: "Let's look at the numbers ", isSettled: true},
                                                          {text: "for the third quarter before", isSettled: false}]},
        ]
        shot(sheet("page", false, heard), "live-row-being-recognised")
    }
}
