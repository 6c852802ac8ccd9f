import QtQuick
import Corvanel

// The month calendar of "Go to Date": the shown month's title with the arrows to the months before and
// after, the weekday initials, and the month pages, which page one month at a time by hand or follow the
// arrows and the keyboard cursor. It takes the keyboard when shown: the arrows move the cursor between
// days with meetings, Return or Space picks the cursor's day; other keys go on to the views around.
//
// `calendar` is a MeetingCalendarModel, loaded by the owner.
FocusScope {
    id: root

    property var calendar: null
    property bool reduceMotion: Motion.reduced
    readonly property alias pages: pages
    readonly property alias previousButton: previousButton
    readonly property alias nextButton: nextButton

    width: 252
    implicitWidth: 252
    implicitHeight: column.implicitHeight + 26
    focus: true
    activeFocusOnTab: true

    Keys.onPressed: function(event) {
        if (root.calendar && root.calendar.pressKey(event.key))
            event.accepted = true
        else
            event.accepted = false
    }

    // The pages follow the shown month, which the arrows and the cursor move.
    function showMonth(animated) {
        if (!calendar || calendar.monthIndex < 0)
            return
        if (animated && !reduceMotion) {
            pages.currentIndex = calendar.monthIndex
        } else {
            pages.positionViewAtIndex(calendar.monthIndex, ListView.Beginning)
            pages.currentIndex = calendar.monthIndex
        }
    }
    Connections {
        target: root.calendar
        function onMonthChanged() {
            if (pages.currentIndex !== root.calendar.monthIndex)
                root.showMonth(true)
        }
        function onLoaded() { root.showMonth(false) }
    }

    Column {
        id: column
        x: 14
        y: 12
        width: 224
        spacing: 10

        Row {
            objectName: "monthHeader"
            width: parent.width
            leftPadding: 4
            Text {
                id: title
                objectName: "monthTitle"
                width: parent.width - parent.leftPadding - previousButton.width - nextButton.width
                height: 26
                verticalAlignment: Text.AlignVCenter
                text: root.calendar ? root.calendar.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
                Behavior on text {
                    enabled: !root.reduceMotion
                    SequentialAnimation {
                        NumberAnimation { target: title; property: "opacity"; to: 0; duration: 80 }
                        PropertyAction {}
                        NumberAnimation { target: title; property: "opacity"; to: 1; duration: 120 }
                    }
                }
            }
            ChevronButton {
                id: previousButton
                objectName: "previousMonth"
                text: qsTr("Previous Month")
                symbol: LayoutMirroring.enabled ? "chevron.forward" : "chevron.backward"
                enabled: root.calendar ? root.calendar.canGoBack : false
                onClicked: root.calendar.previousMonth()
            }
            ChevronButton {
                id: nextButton
                objectName: "nextMonth"
                text: qsTr("Next Month")
                symbol: LayoutMirroring.enabled ? "chevron.backward" : "chevron.forward"
                enabled: root.calendar ? root.calendar.canGoForward : false
                onClicked: root.calendar.nextMonth()
            }
        }

        Column {
            spacing: 6
            Row {
                objectName: "weekdays"
                Accessible.ignored: true
                Repeater {
                    model: root.calendar ? root.calendar.weekdaySymbols : []
                    Text {
                        required property string modelData
                        width: 32
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.secondary
                    }
                }
            }
            ListView {
                id: pages
                objectName: "monthPages"
                width: 224
                height: 202
                clip: true
                orientation: ListView.Horizontal
                snapMode: ListView.SnapOneItem
                highlightRangeMode: ListView.StrictlyEnforceRange
                preferredHighlightBegin: 0
                preferredHighlightEnd: 224
                highlightMoveDuration: root.reduceMotion ? 0 : 350
                boundsBehavior: Flickable.StopAtBounds
                // Pages are made as they come into view.
                cacheBuffer: 0
                keyNavigationEnabled: false
                activeFocusOnTab: false
                model: root.calendar ? root.calendar.months : null
                // Paging by hand writes the shown month back.
                onCurrentIndexChanged: {
                    if (root.calendar && currentIndex >= 0 && currentIndex !== root.calendar.monthIndex)
                        root.calendar.monthIndex = currentIndex
                }
                delegate: MonthPage {
                    required property var days
                    required property int index
                    objectName: "monthPage" + index
                    cells: days
                    reduceMotion: root.reduceMotion
                    onPicked: function(date) { root.calendar.pick(date) }
                }
                onCountChanged: root.showMonth(false)
                Component.onCompleted: root.showMonth(false)
            }
        }
    }
}
