import QtQuick
import QtQuick.Controls
import Corvanel

// The library window's left column: the day list of every meeting, or the result list while a search has
// results, both starting with the live section; the status over them when there is nothing to list; the
// record control pinned below; above them the column's toolbar with "Go to Date", whose pick jumps the list
// on screen to a day. The day list stays alive, invisible, behind the results, so its scroll position,
// selection and day state come back with it when the search is cleared.
//
// `sidebar` is a SidebarModel; `actions` the RowActions of the rows' menus. Up and Down walk the rows past
// headings, Delete asks to delete the selected meeting, the Menu key opens the selected row's menu.
FocusScope {
    id: root

    property var sidebar: null
    property var actions: null
    property bool reduceMotion: Motion.reduced

    readonly property bool showsResults: sidebar ? sidebar.showsResults : false
    readonly property var status: sidebar ? sidebar.status : ({kind: "", text: ""})
    readonly property alias dayList: dayList
    readonly property alias resultList: resultList
    readonly property ListView currentList: showsResults ? resultList : dayList
    readonly property alias recordControl: recordControl
    readonly property alias calendarButton: calendarButton

    implicitWidth: 292
    implicitHeight: 600

    // Moves the selection to the next row that takes one, and keeps that row on screen. When a row held the
    // keys, the row now selected takes them, so that the focus and the selection stay on one row.
    function step(list, direction) {
        if (!list.model)
            return
        const from = list.currentIndex >= 0 ? list.currentIndex : (direction > 0 ? -1 : list.count)
        const next = list.model.nextSelectable(from, direction)
        if (next < 0)
            return
        // The list hands the keys to its current row's delegate itself; a row's own item keeps them.
        const holder = root.Window.activeFocusItem
        const rowHadKeys = list.activeFocus && holder !== null
                           && (holder.objectName === "meetingRow" || holder.objectName === "deletedRow")
        sidebar.selection = list.model.selectionAt(next)
        list.positionViewAtIndex(next, ListView.Contain)
        if (rowHadKeys)
            focusRow(list, next)
    }
    function focusRow(list, index) {
        const item = list.itemAtIndex(index)
        if (item && item.content)
            item.content.forceActiveFocus(Qt.TabFocusReason)
    }
    // Return on the list itself (no row holds the keys) opens the first meeting when none is open there,
    // as Down would; the row that holds the keys opens itself.
    function openFromList(list) {
        if (list.currentIndex < 0)
            step(list, 1)
    }
    function followSelection(list) {
        list.currentIndex = list.model && sidebar ? list.model.rowOf(sidebar.selection) : -1
    }
    function recordShown(list, days) {
        if (!list.model || !list.visible)
            return
        const x = list.width / 2
        let first = list.indexAt(x, list.contentY)
        let last = list.indexAt(x, list.contentY + list.height - 1)
        if (first < 0) first = 0
        if (last < 0) last = list.count - 1
        list.model.recordShown(days, first, last)
    }
    function openSelectedMenu() {
        const list = currentList
        const item = list.currentIndex >= 0 ? list.itemAtIndex(list.currentIndex) : null
        if (item)
            item.openMenu()
    }

    Keys.onDeletePressed: function(event) {
        if (sidebar)
            sidebar.deleteSelected()
        event.accepted = true
    }
    Keys.onMenuPressed: openSelectedMenu()
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            openSelectedMenu()
            event.accepted = true
        }
    }

    Connections {
        target: root.sidebar
        function onSelectionChanged() {
            root.followSelection(dayList)
            root.followSelection(resultList)
        }
    }

    // The column's part of the window's toolbar.
    Item {
        id: toolbar
        objectName: "sidebarToolbar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: root.sidebar && root.sidebar.showsCalendar ? calendarButton.implicitHeight + 8 : 0
        visible: height > 0

        CalendarButton {
            id: calendarButton
            objectName: "calendarItem"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: root.sidebar ? root.sidebar.showsCalendar : false
            sidebar: root.sidebar
            reduceMotion: root.reduceMotion
        }
    }

    Item {
        id: lists
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        anchors.bottom: recordArea.top

        InitialListFocus {
            objectName: "initialFocus"
            list: dayList
        }

        ListView {
            id: dayList
            objectName: "dayList"
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            activeFocusOnTab: visible
            focus: !root.showsResults
            // Behind the results it keeps its rows and scroll position but leaves focus and screen readers.
            visible: !root.showsResults
            enabled: visible
            model: root.sidebar ? root.sidebar.dayList : null
            delegate: SidebarListRow {
                sidebar: root.sidebar
                actions: root.actions
                listDays: root.sidebar ? root.sidebar.allDays : null
                reduceMotion: root.reduceMotion
            }
            Keys.onUpPressed: root.step(dayList, -1)
            Keys.onDownPressed: root.step(dayList, 1)
            Keys.onReturnPressed: root.openFromList(dayList)
            Keys.onEnterPressed: root.openFromList(dayList)
            ListScroller {
                objectName: "dayScroller"
                list: dayList
                sidebar: root.sidebar
                results: false
                reduceMotion: root.reduceMotion
            }
            onContentYChanged: root.recordShown(dayList, root.sidebar ? root.sidebar.allDays : null)
            onHeightChanged: root.recordShown(dayList, root.sidebar ? root.sidebar.allDays : null)
            onCountChanged: {
                root.followSelection(dayList)
                root.recordShown(dayList, root.sidebar ? root.sidebar.allDays : null)
            }
            ScrollBar.vertical: ScrollBar {}
        }

        ListView {
            id: resultList
            objectName: "resultList"
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            activeFocusOnTab: visible
            focus: root.showsResults
            visible: root.showsResults
            enabled: visible
            model: root.sidebar ? root.sidebar.resultList : null
            delegate: SidebarListRow {
                sidebar: root.sidebar
                actions: root.actions
                listDays: root.sidebar ? root.sidebar.foundDays : null
                reduceMotion: root.reduceMotion
            }
            Keys.onUpPressed: root.step(resultList, -1)
            Keys.onDownPressed: root.step(resultList, 1)
            Keys.onReturnPressed: root.openFromList(resultList)
            Keys.onEnterPressed: root.openFromList(resultList)
            ListScroller {
                objectName: "resultScroller"
                list: resultList
                sidebar: root.sidebar
                results: true
                reduceMotion: root.reduceMotion
            }
            onContentYChanged: root.recordShown(resultList, root.sidebar ? root.sidebar.foundDays : null)
            onCountChanged: {
                root.followSelection(resultList)
                root.recordShown(resultList, root.sidebar ? root.sidebar.foundDays : null)
            }
            onVisibleChanged: if (visible) positionViewAtBeginning()
            ScrollBar.vertical: ScrollBar {}
        }

        // What shows when there is nothing to list.
        Item {
            objectName: "status"
            anchors.centerIn: parent
            width: parent.width - 40
            height: statusColumn.implicitHeight
            visible: root.status.kind !== ""

            Column {
                id: statusColumn
                width: parent.width
                spacing: 10

                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.status.kind === "unavailable" || root.status.kind === "noResults"
                    name: root.status.kind === "unavailable" ? "exclamationmark.magnifyingglass" : "magnifyingglass"
                    color: Theme.secondary
                    pointSize: 34
                }
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.status.kind === "preparing"
                    running: visible
                    width: 22
                    height: 22
                }
                Text {
                    objectName: "statusTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.status.kind === "unavailable" ? qsTr("Search Unavailable")
                        : root.status.kind === "preparing" ? qsTr("Getting your meetings ready to search…")
                        : root.status.kind === "noResults" ? (root.status.text !== ""
                              ? qsTr("No Results for “%1”").arg(root.status.text) : qsTr("No Results"))
                        : root.status.kind === "empty" ? qsTr("No meetings yet") : ""
                    font.pixelSize: root.status.kind === "unavailable" || root.status.kind === "noResults"
                                    ? Theme.bodySize + 4 : Theme.calloutSize
                    font.weight: root.status.kind === "unavailable" || root.status.kind === "noResults"
                                 ? Font.Bold : Font.Normal
                    color: root.status.kind === "empty" ? Theme.tertiary
                         : root.status.kind === "preparing" ? Theme.secondary : Theme.primary
                }
                Text {
                    objectName: "statusDetail"
                    width: parent.width
                    visible: text !== ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.status.kind === "unavailable" ? root.status.text
                        : root.status.kind === "noResults" ? qsTr("Check the spelling or try a new search.") : ""
                    font.pixelSize: Theme.calloutSize
                    color: Theme.secondary
                }
            }
        }
    }

    Item {
        id: recordArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: recordControl.implicitHeight + 14

        RecordControl {
            id: recordControl
            objectName: "recordControl"
            x: 10
            y: 4
            width: parent.width - 20
            session: root.sidebar
            showLive: function() { if (root.sidebar) root.sidebar.selectLive() }
            reduceMotion: root.reduceMotion
        }
    }

    Component.onCompleted: {
        followSelection(dayList)
        followSelection(resultList)
    }
}
