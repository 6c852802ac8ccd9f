import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "SpeakerRenameForm"
    width: 420
    height: 480
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component {
        id: formComponent
        Rectangle {
            id: frame
            property alias form: form
            property var calls: []
            width: 340
            height: form.height + 20
            color: Theme.appCanvas
            SpeakerRenameForm {
                id: form
                x: 10
                y: 10
                width: implicitWidth
                height: implicitHeight
                onDismissed: frame.calls.push("closed")
                onRenamed: (name) => frame.calls.push("rename " + name)
                onCorrected: (name) => frame.calls.push("correct " + name)
                onNotYou: frame.calls.push("notYou")
            }
        }
    }

    function init() {
        testCase.Window.window.requestActivate()
        tryCompare(testCase.Window.window, "active", true)
    }

    function make(properties) {
        var frame = createTemporaryObject(formComponent, testCase)
        for (var key in properties)
            frame.form[key] = properties[key]
        frame.form.start()
        tryCompare(frame.form.field, "activeFocus", true)
        frames.drawn(frame)
        return frame
    }
    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }
    function shown(item, name) {
        var child = findChild(item, name)
        return child !== null && child.visible
    }
    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function test_renameWithSuggestionsAndThisIsMe() {
        var frame = make({name: "Speaker 2", offersYou: true,
                          suggestions: [{name: "Bea Moreau", kind: "invited"}, {name: "Ben", kind: "inMeeting"},
                                        {name: "Annie", kind: "soundsLike"}]})
        var form = frame.form
        compare(form.width, 260)
        compare(findChild(form, "title").text, "Rename Speaker")
        compare(form.field.text, "Speaker 2")
        verify(shown(form, "thisIsMe"))
        verify(!shown(form, "notMe"))
        verify(!shown(form, "scopePicker"))
        compare(findChild(form, "suggestion_Ben").caption, "In the meeting")
        compare(findChild(form, "caption").text, "Use the same name for two voices to merge them.")
        shot(frame, "SpeakerRenameForm-rename")

        // Typing narrows the rows and takes "This is me" away; Return renames after closing.
        form.field.selectAll()
        typeText("be")
        verify(!shown(form, "thisIsMe"))
        verify(shown(form, "suggestion_Bea Moreau"))
        verify(shown(form, "suggestion_Ben"))
        compare(findChild(form, "suggestion_Annie"), null)
        shot(frame, "SpeakerRenameForm-typed")
        keyClick(Qt.Key_Return)
        compare(frame.calls, ["closed", "rename be"])
    }

    function test_rowsAndButtonsChoose() {
        var frame = make({name: "Speaker 2", offersYou: true, suggestions: [{name: "Ben", kind: "inMeeting"}]})
        mouseClick(findChild(frame.form, "thisIsMe"))
        compare(frame.calls, ["closed", "rename You"])
        frame.calls = []
        frame.form.start()
        frames.drawn(frame)
        mouseClick(findChild(frame.form, "suggestion_Ben"))
        compare(frame.calls, ["closed", "rename Ben"])
        frame.calls = []
        frame.form.start()
        keyClick(Qt.Key_Escape)
        compare(frame.calls, ["closed"])
    }

    function test_blankEntryStaysOpen() {
        var frame = make({name: "Anna"})
        frame.form.field.selectAll()
        keyClick(Qt.Key_Space)
        verify(!findChild(frame.form, "renameButton").enabled)
        keyClick(Qt.Key_Return)
        compare(frame.calls, [])
    }

    function test_yourName() {
        var frame = make({name: "Sam", namesYou: true, offersNotYou: true, offersYou: true})
        var form = frame.form
        compare(findChild(form, "title").text, "Your Name")
        compare(form.field.placeholderText, "Your name")
        verify(!shown(form, "thisIsMe"))
        verify(shown(form, "notMe"))
        compare(findChild(form, "caption").text, "Every meeting shows you by this name.")
        verify(!findChild(form, "renameButton").enabled)
        shot(frame, "SpeakerRenameForm-yourName")
        // An unchanged name: Return closes without a call.
        keyClick(Qt.Key_Return)
        compare(frame.calls, ["closed"])
        frame.calls = []
        frame.form.start()
        mouseClick(findChild(form, "notMe"))
        compare(frame.calls, ["closed", "notYou"])
    }

    function test_paragraphScope() {
        var frame = make({name: "Anna", offersCorrection: true, correctsByDefault: true,
                          suggestions: [{name: "Bea", kind: "soundsLike"}]})
        var form = frame.form
        compare(form.width, 300)
        verify(shown(form, "scopePicker"))
        verify(findChild(form, "scope_paragraph").checked)
        compare(findChild(form, "caption").text, "Only this paragraph becomes theirs. The rest stays as it is.")
        shot(frame, "SpeakerRenameForm-paragraph")
        mouseClick(findChild(form, "scope_meeting"))
        compare(findChild(form, "caption").text,
                "Everything this speaker said in this meeting takes this name, and Corvanel learns their voice by it. Another speaker’s name merges the two.")
        shot(frame, "SpeakerRenameForm-wholeMeeting")
        mouseClick(findChild(form, "scope_paragraph"))
        mouseClick(findChild(form, "suggestion_Bea"))
        compare(frame.calls, ["closed", "correct Bea"])
    }
}
