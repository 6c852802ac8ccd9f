import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel

TestCase {
    id: testCase
    name: "InitialListFocus"
    width: 400
    height: 300
    when: windowShown
    visible: true

    // A window's content as the sidebar lays it out: a search field above the list, the focusing item
    // behind the list. `listVisible` and `listWidth` stand for a list not laid out yet.
    Component {
        id: sidebarComponent
        Item {
            id: sidebar
            property alias field: field
            property alias list: list
            property alias focusing: focusing
            property bool listVisible: true
            property real listWidth: 250
            // For a list laid out late: no width until three attempts (0.2 s and more) have found none.
            property bool laidOutLate: false
            property bool fieldFocused: false
            width: 400
            height: 300
            TextField {
                id: field
                objectName: "field"
                width: 200
                focus: sidebar.fieldFocused
            }
            InitialListFocus {
                id: focusing
                list: list
            }
            ListView {
                id: list
                y: 50
                width: sidebar.laidOutLate && focusing.attempts < 3 ? 0 : sidebar.listWidth
                height: 200
                visible: sidebar.listVisible
                model: 3
                delegate: Text { text: "Meeting " + index }
            }
        }
    }

    function test_theListTakesFocus() {
        var sidebar = createTemporaryObject(sidebarComponent, testCase)
        tryCompare(sidebar.focusing, "isDone", true, 60000)
        verify(sidebar.list.activeFocus)
        compare(sidebar.focusing.attempts, 1)
    }

    function test_aFocusedSearchFieldKeepsIt() {
        var sidebar = createTemporaryObject(sidebarComponent, testCase, {fieldFocused: true})
        sidebar.field.forceActiveFocus()
        tryCompare(sidebar.focusing, "isDone", true, 60000)
        verify(sidebar.field.activeFocus)
        verify(!sidebar.list.activeFocus)
    }

    function test_aListLaidOutLateStillGetsIt() {
        var sidebar = createTemporaryObject(sidebarComponent, testCase, {laidOutLate: true})
        tryCompare(sidebar.focusing, "isDone", true, 60000)
        verify(sidebar.list.activeFocus)
        compare(sidebar.focusing.attempts, 4)
    }

    function test_aHiddenListIsGivenUpAfter21Attempts() {
        var sidebar = createTemporaryObject(sidebarComponent, testCase, {listVisible: false})
        tryCompare(sidebar.focusing, "isDone", true, 60000)
        compare(sidebar.focusing.attempts, 21)
        verify(!sidebar.list.activeFocus)
        // Shown later, it is not taken: the attempts are over for good.
        sidebar.listVisible = true
        wait(300)
        verify(!sidebar.list.activeFocus)
        compare(sidebar.focusing.attempts, 21)
    }
}
