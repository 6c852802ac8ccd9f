import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "AccessibilityGuideCard"
    width: 440
    height: 260
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    // The card on the panel's backdrop, beside the guide as the card reads it (counting what the card
    // calls). The holder owns the guide and declares it after the card, so the card goes first when the
    // test ends and never reads a guide already destroyed.
    Component {
        id: holderComponent
        Item {
            id: holder
            property alias card: card
            property alias guide: fakeGuide
            property bool canOpenSettings: true
            width: 420
            height: 240
            Rectangle { anchors.fill: parent; color: Theme.dark ? "#3a3f48" : "#c9d3dd" }
            AccessibilityGuideCard {
                id: card
                guide: fakeGuide
                reduceMotion: true
            }
            QtObject {
                id: fakeGuide
                property bool canOpenSettings: holder.canOpenSettings
                property QtObject model: QtObject {
                    property bool isShown: true
                    property int flashes: 0
                    property bool isGranted: false
                }
                property var calls: ({})
                function count(name) { var c = calls; c[name] = (c[name] || 0) + 1; calls = c }
                function timesCalled(name) { return calls[name] || 0 }
                function turnOn() { count("turnOn") }
                function openSettings() { count("openSettings") }
                function dismiss() { count("dismiss") }
            }
        }
    }

    function make(properties) {
        var holder = createTemporaryObject(holderComponent, testCase, properties || {})
        return {guide: holder.guide, holder: holder, card: holder.card}
    }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }

    function cleanup() { Theme.dark = false }

    function test_instructionsAndTheirButtons() {
        var made = make()
        var card = made.card
        verify(findChild(card, "instructions").visible)
        verify(!findChild(card, "allowed").visible)
        mouseClick(findChild(card, "turnOnButton"))
        mouseClick(findChild(card, "openSettingsButton"))
        mouseClick(findChild(card, "closeButton"))
        compare(made.guide.timesCalled("turnOn"), 1)
        compare(made.guide.timesCalled("openSettings"), 1)
        compare(made.guide.timesCalled("dismiss"), 1)
        // The card fits the texts it shows within the panel's 16-point margin.
        verify(card.height >= findChild(card, "card").height + 32)
        shot(made.holder, "accessibility-guide-instructions")
    }

    function test_withoutASettingsProgramOnlyTurnOnIsOffered() {
        var made = make({canOpenSettings: false})
        verify(!findChild(made.card, "openSettingsButton").visible)
        verify(findChild(made.card, "turnOnButton").visible)
    }

    function test_allowedHidesTheCloseButton() {
        var made = make()
        made.guide.model.isGranted = true
        tryCompare(findChild(made.card, "allowed"), "opacity", 1)
        verify(!findChild(made.card, "closeButton").visible)
        tryCompare(findChild(made.card, "instructions"), "visible", false)
        shot(made.holder, "accessibility-guide-allowed")
    }

    function test_eachFlashWashesTheCardTeal() {
        var made = make()
        compare(made.card.tint, 0)
        made.guide.model.flashes = 1
        tryVerify(function() { return made.card.tint > 0.3 })
        tryCompare(made.card, "tint", 0, 3000)
    }

    function test_hiddenCardIsTransparent() {
        var made = make()
        made.guide.model.isShown = false
        tryCompare(findChild(made.card, "card"), "opacity", 0)
    }

    function test_dark() {
        Theme.dark = true
        var made = make()
        shot(made.holder, "accessibility-guide-dark")
        made.guide.model.isGranted = true
        tryCompare(findChild(made.card, "allowed"), "opacity", 1)
        shot(made.holder, "accessibility-guide-allowed-dark")
    }
}
