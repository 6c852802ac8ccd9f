import QtQuick
import QtQuick.Controls
import Corvanel

// One row of a sidebar list, drawn by its kind: the live section, a section's heading, the library issues,
// a day heading, a meeting (in Recently Deleted with its own menu) or the line of meetings still being made
// searchable. Headings take no selection; a click on a meeting or on the live row selects it.
//
// The required properties are the list model's roles; `sidebar` is the SidebarModel, `actions` the rows'
// RowActions, `listDays` the list's day state.
Item {
    id: root

    required property int index
    required property string kind
    required property string text
    required property var day
    required property string meetingID
    required property var row
    required property var issues
    required property bool selectable
    required property bool isSelected

    property var sidebar: null
    property var actions: null
    property var listDays: null
    property bool reduceMotion: Motion.reduced
    readonly property Item content: loader.item

    readonly property ListView list: ListView.view
    // A menu opened from the list's keys gives the keys back to the list when it closes.
    property bool restoresFocus: false

    function openMenu() {
        if (loader.item && typeof loader.item.openMenu === "function") {
            restoresFocus = list !== null && list.activeFocus
            loader.item.openMenu()
        }
    }

    width: list ? list.width : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    height: implicitHeight

    // A row the list keeps for reuse once its meeting left the list (a narrower search, a scroll) stays in
    // place, merely not drawn: hidden, it leaves the accessibility tree with it until it is used again.
    property bool isPooled: false
    visible: !isPooled
    ListView.onPooled: isPooled = true
    ListView.onReused: isPooled = false

    Loader {
        id: loader
        width: root.width
        sourceComponent: root.kind === "live" ? liveComponent
                       : root.kind === "header" ? headerComponent
                       : root.kind === "issues" ? issuesComponent
                       : root.kind === "day" ? dayComponent
                       : root.kind === "pending" ? pendingComponent : meetingComponent
    }

    Component {
        id: liveComponent
        LiveSection {
            objectName: "liveSection"
            session: root.sidebar
            isSelected: root.isSelected
            focusHolder: root.ListView.isCurrentItem && root.list !== null
                         && (root.Window.activeFocusItem === root.list || root.Window.activeFocusItem === root)
                         ? root.list : null
            reduceMotion: root.reduceMotion
            onActivated: if (root.sidebar) root.sidebar.selectLive()
        }
    }
    Component {
        id: headerComponent
        Item {
            objectName: "sectionHeader"
            implicitHeight: title.implicitHeight + 14
            Accessible.role: Accessible.Heading
            Accessible.name: root.text
            Text {
                id: title
                x: -2
                y: 12
                text: root.text
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.secondary
                Accessible.ignored: true
            }
        }
    }
    Component {
        id: issuesComponent
        LibraryIssueRow {
            objectName: "issueRow"
            issues: root.issues
            actions: root.actions
        }
    }
    Component {
        id: dayComponent
        DayHeader {
            objectName: "dayHeader"
            day: root.day
            title: root.text
            listDays: root.listDays
            reduceMotion: root.reduceMotion
        }
    }
    Component {
        id: pendingComponent
        Item {
            objectName: "pendingLine"
            implicitHeight: line.implicitHeight + 16
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
            Row {
                id: line
                y: 8
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "hourglass"
                    color: Theme.secondary
                    pointSize: Theme.captionSize
                }
                Text {
                    text: root.text
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondary
                    Accessible.ignored: true
                }
            }
        }
    }
    Component {
        id: meetingComponent
        MeetingRow {
            id: meetingRow
            objectName: root.kind === "deleted" ? "deletedRow" : "meetingRow"
            row: root.row
            actions: root.actions
            replacementMenu: root.kind === "deleted" ? deletedMenu : null
            focusHolder: root.ListView.isCurrentItem && root.list !== null && root.list.activeFocus
                         && (root.Window.activeFocusItem === root.list || root.Window.activeFocusItem === root)
                         ? root.list : meetingRow
            Connections {
                target: meetingRow.openedMenu
                function onClosed() {
                    if (root.restoresFocus && root.list)
                        root.list.forceActiveFocus()
                    root.restoresFocus = false
                }
            }
            TapHandler {
                acceptedButtons: Qt.LeftButton
                onTapped: if (root.sidebar) root.sidebar.selection = root.meetingID
            }
            // The row that holds the keys opens on Return, as a click opens it.
            Keys.onReturnPressed: if (root.sidebar) root.sidebar.selection = root.meetingID
            Keys.onEnterPressed: if (root.sidebar) root.sidebar.selection = root.meetingID
            Component {
                id: deletedMenu
                Menu {
                    objectName: "deletedMenu"
                    MenuItem {
                        objectName: "restore"
                        text: qsTr("Restore")
                        onTriggered: if (root.sidebar) root.sidebar.restore(root.meetingID)
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "deleteNow"
                        text: qsTr("Delete Now…")
                        palette.windowText: Theme.appRed
                        onTriggered: if (root.sidebar) root.sidebar.deleteNow(root.meetingID)
                    }
                }
            }
        }
    }
}
