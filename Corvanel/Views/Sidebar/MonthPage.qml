import QtQuick
import Corvanel

// One month of the calendar: six weeks of seven days, blanks before day 1 and after the last day, so every
// page is 224 × 202 points.
Item {
    id: root

    // The month's CalendarDaysModel.
    property var cells: null
    property bool reduceMotion: Motion.reduced
    signal picked(var date)

    width: 224
    height: 202

    Grid {
        columns: 7
        rowSpacing: 2
        columnSpacing: 0
        Repeater {
            model: root.cells
            delegate: Item {
                id: cell
                required property int index
                required property int number
                required property string numberText
                required property var date
                required property bool isToday
                required property bool isCursor
                required property string accessibleName
                width: 32
                height: 32
                Accessible.ignored: number === 0
                DayCell {
                    objectName: "day" + cell.number
                    visible: cell.number > 0
                    number: cell.number
                    numberText: cell.numberText
                    date: cell.date
                    isToday: cell.isToday
                    isCursor: cell.isCursor
                    accessibleName: cell.accessibleName
                    reduceMotion: root.reduceMotion
                    onPicked: function(date) { root.picked(date) }
                }
            }
        }
    }
}
