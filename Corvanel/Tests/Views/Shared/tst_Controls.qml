import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "Controls"
    width: 400
    height: 300
    when: windowShown
    // A test case hides itself unless told otherwise; the views need to be on screen for pointer events.
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: playComponent; PlayButton { size: 36; reduceMotion: true } }
    Component { id: pillComponent; StatusPill { title: "Captions paused"; tint: Theme.appAmber } }
    Component { id: tagComponent; TagLabel { title: "Recognized"; tint: Theme.appTeal } }
    Component { id: toastComponent; Toast { message: "Copied to the clipboard" } }
    Component { id: pauseComponent; PauseMark { width: 300; pause: ({at: 12, duration: 330}) } }
    Component { id: spyComponent; SignalSpy {} }
    Component {
        id: flowComponent
        FlowLayout {
            width: 100
            spacing: 5
            lineSpacing: 4
            Rectangle { implicitWidth: 30; implicitHeight: 10 }
            Rectangle { implicitWidth: 30; implicitHeight: 25 }
            Rectangle { implicitWidth: 50; implicitHeight: 5 }
        }
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function cleanup() { Theme.dark = false }

    function test_playButton() {
        var button = createTemporaryObject(playComponent, testCase, {x: 10, y: 10})
        var clicked = createTemporaryObject(spyComponent, testCase, {target: button, signalName: "clicked"})
        // Only the disc takes clicks, not the corners of its square.
        mouseClick(button, 2, 2)
        compare(clicked.count, 0)
        mouseClick(button, 18, 18)
        compare(clicked.count, 1)

        var symbol = findChild(button, "symbol")
        fuzzyCompare(symbol.width, 12.96, 1e-9)
        compare(symbol.name, "play.fill")
        fuzzyCompare(symbol.nudge, 36 * 0.03, 1e-9)
        compare(button.Accessible.name, "Play")
        compare(findChild(button, "disc").color, Theme.appInk)
        compare(symbol.color, Theme.appOnInk)
        shot(button, "play-button-paused")
        button.isPlaying = true
        compare(symbol.name, "pause.fill")
        compare(symbol.nudge, 0)
        compare(button.Accessible.name, "Pause")
        shot(button, "play-button-playing")
        Theme.dark = true
        compare(findChild(button, "disc").color, "#f4f4f5")
        compare(symbol.color, "#0b0b0c")
        shot(button, "play-button-dark")
    }

    function test_pressShrinks() {
        var button = createTemporaryObject(playComponent, testCase, {x: 10, y: 10})
        mousePress(button, 18, 18)
        compare(button.scale, 0.94)
        mouseRelease(button, 18, 18)
        compare(button.scale, 1)
    }

    Component {
        id: pressableComponent
        Pressable {
            width: 80
            height: 30
            text: "Go"
            property int clicks: 0
            onClicked: clicks += 1
        }
    }

    function test_pressableKeys_data() {
        return [
            {tag: "space clicks on release", key: Qt.Key_Space, enabled: true, heldDown: true, clicks: 1},
            {tag: "return clicks", key: Qt.Key_Return, enabled: true, heldDown: false, clicks: 1},
            {tag: "enter clicks", key: Qt.Key_Enter, enabled: true, heldDown: false, clicks: 1},
            {tag: "other keys do nothing", key: Qt.Key_A, enabled: true, heldDown: false, clicks: 0},
            {tag: "disabled refuses space", key: Qt.Key_Space, enabled: false, heldDown: false, clicks: 0},
            {tag: "disabled refuses return", key: Qt.Key_Return, enabled: false, heldDown: false, clicks: 0},
        ]
    }

    function test_pressableKeys(data) {
        var button = createTemporaryObject(pressableComponent, testCase, {x: 10, y: 10})
        button.forceActiveFocus()
        verify(button.activeFocus)
        button.enabled = data.enabled
        // A disabled button gives up the focus, so the keys never reach it.
        compare(button.activeFocus, data.enabled)
        keyPress(data.key)
        compare(button.pressed, data.heldDown)
        compare(button.clicks, data.key === Qt.Key_Space ? 0 : data.clicks)
        keyRelease(data.key)
        verify(!button.pressed)
        compare(button.clicks, data.clicks)
    }

    function test_pressableRefusesWhileDisabled() {
        var button = createTemporaryObject(pressableComponent, testCase, {x: 10, y: 10})
        compare(button.Accessible.role, Accessible.Button)
        compare(button.Accessible.name, "Go")
        // The press action of assistive technologies clicks as the pointer does.
        button.Accessible.pressAction()
        mouseClick(button)
        compare(button.clicks, 2)
        verify(button.activeFocus)
        button.enabled = false
        button.Accessible.pressAction()
        mouseClick(button)
        compare(button.clicks, 2)
        // Space held while the button goes disabled lets it go.
        button.enabled = true
        button.forceActiveFocus()
        keyPress(Qt.Key_Space)
        verify(button.pressed)
        button.enabled = false
        verify(!button.pressed)
        keyRelease(Qt.Key_Space)
        compare(button.clicks, 2)
    }

    function test_statusPill() {
        var pill = createTemporaryObject(pillComponent, testCase)
        verify(!findChild(pill, "symbol").visible)
        compare(findChild(pill, "title").color, Theme.appAmber)
        compare(pill.color, Theme.withOpacity(Theme.appAmber, 0.12))
        shot(pill, "pill")
        pill.systemImage = "mic.fill"
        verify(findChild(pill, "symbol").visible)
        shot(pill, "pill-symbol")
        pill.isOnSelection = true
        compare(findChild(pill, "title").color, Theme.primary)
        compare(pill.color, Theme.quaternaryFill)
        shot(pill, "pill-selected")
    }

    function test_tagAndToast() {
        var tag = createTemporaryObject(tagComponent, testCase)
        compare(tag.color, Theme.appTeal)
        shot(tag, "tag")
        var toast = createTemporaryObject(toastComponent, testCase, {y: 40})
        verify(toast.height >= 34)
        verify(toast.color.a < 1)
        compare(toast.Accessible.name, "Copied to the clipboard")
        compare(findChild(toast, "check").color, Theme.appTeal)
        shot(toast, "toast")
    }

    function test_pauseMark_data() {
        return [
            {tag: "13", textSize: 13, symbol: 8, label: 11},
            {tag: "20", textSize: 20, symbol: 13, label: 16.5},
        ]
    }

    function test_pauseMark(data) {
        var mark = createTemporaryObject(pauseComponent, testCase, {textSize: data.textSize})
        compare(findChild(mark, "symbol").pointSize, data.symbol)
        compare(mark.labelSize, data.label)
        compare(findChild(mark, "label").font.pixelSize, Math.round(data.label))
        compare(findChild(mark, "label").text, "Paused for " + Texts.formattedDuration(330))
        compare(mark.Accessible.name, "Recording paused for " + Texts.formattedDuration(330))
        var hairline = findChild(mark, "hairline")
        compare(hairline.height, 1)
        fuzzyCompare(hairline.x + hairline.width, 300, 1e-9)
        shot(mark, "pause-mark-" + data.tag)
    }

    function test_flowLayout() {
        var flow = createTemporaryObject(flowComponent, testCase)
        tryCompare(flow, "implicitHeight", 25 + 4 + 5)
        var items = flow.children
        compare(Qt.point(items[1].x, items[1].y), Qt.point(35, 0))
        compare(Qt.point(items[2].x, items[2].y), Qt.point(0, 29))
        compare(flow.implicitWidth, 30 + 5 + 30 + 5 + 50)
        flow.width = 200
        tryCompare(flow, "implicitHeight", 25)
    }
}
