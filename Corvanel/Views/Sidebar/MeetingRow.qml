import QtQuick
import Corvanel

// One meeting of a sidebar list: its title, its time (or date and time where no day heading stands above
// it), its duration, match count or state pill, and either its final pass's progress or, in search
// results, its matching line with the searched words highlighted. One accessible element named from its
// texts; the Menu key, Shift+F10 and a right click open its menu.
//
// `row` is a meeting row's properties as the sidebar's models give them (MeetingRowState); `actions`
// is what its menu calls.
FocusScope {
    id: root

    property var row: ({})
    property var actions: null
    readonly property bool isSelected: row.isSelected === true
    readonly property bool hasFraction: typeof row.fraction === "number"
    // The row's own menu and the one the list puts in its place (Recently Deleted's) are made at their
    // first opening: a list scrolling through thousands of rows would otherwise build two menus for each
    // row it brings in, and most are never opened.
    property var menu: null
    property Component replacementMenu: null
    property var replacement: null
    // The menu opened last, for whoever waits for it to close.
    property var openedMenu: null
    // What holds the keys on the row's behalf: the row itself, or the list while it holds them with this
    // row current. The focus ring shows while it holds them.
    property Item focusHolder: root

    function openMenu(x, y) {
        var shown
        if (replacementMenu) {
            if (!replacement)
                replacement = replacementMenu.createObject(root)
            shown = replacement
        } else {
            if (!menu)
                menu = ownMenu.createObject(root)
            shown = menu
        }
        keysBack = root.activeFocus
        openedMenu = shown
        shown.popup(root, x === undefined ? 12 : x, y === undefined ? root.height / 2 : y)
    }
    // A menu opened while the row held the keys gives them back to it when it closes.
    property bool keysBack: false
    Connections {
        target: root.openedMenu
        function onClosed() {
            if (root.keysBack)
                root.forceActiveFocus(Qt.PopupFocusReason)
            root.keysBack = false
        }
    }

    implicitWidth: 260
    implicitHeight: stack.implicitHeight + 10
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: row.accessibleName || ""
    Accessible.selected: isSelected

    Keys.onMenuPressed: openMenu()
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            openMenu()
            event.accepted = true
        }
    }

    Rectangle {
        objectName: "selection"
        anchors.fill: parent
        radius: 6
        visible: root.isSelected
        color: Theme.quaternaryFill
    }
    // Inside the row's bounds: the list clips at its edges.
    FocusRing {
        target: root.focusHolder
        shown: true
        anchors.margins: 1
        radius: 6
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: function(mouse) { root.openMenu(mouse.x, mouse.y) }
    }

    Row {
        id: stack
        y: 5
        width: root.width
        spacing: 9

        Item {
            visible: root.row.showsAppIcon === true
            width: 22
            height: 27
            MeetingAppIcon {
                objectName: "appIcon"
                y: 5
                size: 22
                meeting: root.row.appMeeting || ({})
                Accessible.ignored: true
            }
        }

        Column {
            id: column
            width: root.width - (root.row.showsAppIcon === true ? 22 + stack.spacing : 0)
            spacing: 3

            Text {
                objectName: "title"
                width: column.width
                text: root.row.titleMarkup ? root.row.titleMarkup : (root.row.title || "")
                textFormat: root.row.titleMarkup ? Text.StyledText : Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.bodySize
                font.weight: Font.Medium
                color: Theme.primary
                Accessible.ignored: true
            }

            Item {
                width: column.width
                height: Math.max(time.implicitHeight, pill.visible ? pill.implicitHeight : 0, trailing.implicitHeight)
                Text {
                    id: time
                    objectName: "time"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - 4 - (pill.visible ? pill.width : trailing.visible ? trailing.implicitWidth : 0))
                    text: root.row.timeText || ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.subheadlineSize
                    font.family: "monospace"
                    color: Theme.secondary
                    Accessible.ignored: true
                }
                StatusPill {
                    id: pill
                    objectName: "pill"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.row.trailing === "pill"
                    title: root.row.pillTitle || ""
                    tint: Theme.appAmber
                    isOnSelection: root.isSelected
                    Accessible.ignored: true
                    HoverHandler { id: pillHover }
                    HoverTip { target: pill; text: root.row.pillHelp || ""; shown: pillHover.hovered }
                }
                Text {
                    id: trailing
                    objectName: "trailing"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.row.trailing === "count" || root.row.trailing === "duration"
                    text: root.row.trailingText || ""
                    maximumLineCount: 1
                    font.pixelSize: Theme.subheadlineSize
                    font.family: "monospace"
                    color: Theme.tertiary
                    Accessible.ignored: true
                }
            }

            Item {
                objectName: "processing"
                visible: root.row.hasProcessing === true
                width: column.width
                height: visible ? Math.max(14, stage.implicitHeight) + 2 : 0
                CorvanelRing {
                    objectName: "processingRing"
                    y: 2
                    width: 14
                    height: 14
                    progress: root.hasFraction ? root.row.fraction : undefined
                    spins: root.row.ringSpins === true
                    bars: "hidden"
                    light: root.row.ringLightIsOff ? "off" : "amber"
                    thickness: 0.16
                }
                Text {
                    id: stage
                    objectName: "stage"
                    x: 14 + 6
                    y: 2
                    width: parent.width - x - (percent.visible ? percent.implicitWidth + 2 : 0)
                    text: root.row.stageTitle || ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.captionSize
                    color: root.isSelected ? Theme.secondary : Theme.appTeal
                    Accessible.ignored: true
                }
                Text {
                    id: percent
                    objectName: "percent"
                    anchors.right: parent.right
                    y: 2
                    visible: root.hasFraction
                    text: root.row.percentText || ""
                    font.pixelSize: 11
                    font.family: "monospace"
                    color: Theme.secondary
                    Accessible.ignored: true
                }
            }

            Text {
                objectName: "matchLine"
                visible: root.row.hasMatchLine === true && root.row.hasProcessing !== true
                topPadding: 1
                width: column.width
                text: root.row.matchMarkup || ""
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                font.pixelSize: Theme.subheadlineSize
                color: Theme.secondary
                Accessible.ignored: true
            }
        }
    }

    Component {
        id: ownMenu
        MeetingRowMenu {
            objectName: "menu"
            meetingID: root.row.id || ""
            isBusy: root.row.isBusy === true
            actions: root.actions
        }
    }
}
