import QtQuick
import QtQuick.Controls
import Corvanel

// The sidebar's "Go to Date": a toolbar button that opens the month calendar below itself, made afresh
// from the list on screen at each opening and opened at the latest day on screen. A pick closes it and
// asks the list on screen to jump to that day. The window's "Go to Date…" opens it too, while it is
// enabled; the request it finds when first shown opens nothing.
//
// `sidebar` is the SidebarModel.
Item {
    id: root

    property var sidebar: null
    property bool reduceMotion: Motion.reduced
    readonly property alias button: button
    readonly property alias popup: popup
    readonly property bool isPresented: popup.opened
    readonly property Item calendar: loader.item

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    function present() {
        if (button.enabled)
            popup.open()
    }

    Connections {
        target: root.sidebar
        function onCalendarRequestChanged() { root.present() }
    }

    ToolButton {
        id: button
        objectName: "calendarButton"
        text: qsTr("Go to Date")
        display: AbstractButton.IconOnly
        enabled: root.sidebar ? root.sidebar.calendarEnabled : false
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        ToolTip.text: text
        ToolTip.visible: hovered
        ToolTip.delay: 800
        contentItem: Item {
            implicitWidth: 18
            implicitHeight: 18
            Symbol {
                anchors.centerIn: parent
                name: "calendar"
                pointSize: 16
                color: button.enabled ? Theme.primary : Theme.tertiary
            }
        }
        onClicked: popup.opened ? popup.close() : popup.open()
    }

    Popup {
        id: popup
        objectName: "calendarPopup"
        y: button.height + 4
        // Its trailing edge under the button's, so it stays over the sidebar's column.
        x: button.x + button.width - width
        padding: 0
        // The calendar is made only while open, so its size is given here.
        width: 252
        height: loader.item ? loader.item.implicitHeight : 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onOpened: if (loader.item) loader.item.forceActiveFocus()
        onClosed: if (root.sidebar && button.enabled) button.forceActiveFocus()

        background: Rectangle {
            color: Theme.appCanvas
            radius: 10
            border.width: 1
            border.color: Theme.withOpacity(Theme.primary, 0.12)
        }

        contentItem: Loader {
            id: loader
            // Built anew each time it opens, from the list as it is then.
            active: popup.visible
            sourceComponent: MeetingCalendar {
                objectName: "meetingCalendar"
                reduceMotion: root.reduceMotion
                calendar: MeetingCalendarModel {
                    rightToLeft: Qt.application.layoutDirection === Qt.RightToLeft
                    Component.onCompleted: {
                        if (root.sidebar)
                            load(root.sidebar.calendarDays(), root.sidebar.calendarOpenAt())
                    }
                    onPicked: function(date) {
                        popup.close()
                        if (root.sidebar)
                            root.sidebar.pickDay(date)
                    }
                }
            }
        }
    }
}
