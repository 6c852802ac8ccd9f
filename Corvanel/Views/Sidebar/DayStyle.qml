import QtQuick
import Corvanel

// How a day of the month calendar is drawn from its four states and the press: the number's colour and
// weight, and the circle behind it (none for a day without meetings).
QtObject {
    property bool isLit: false
    property bool isToday: false
    property bool isHovered: false
    property bool isCursor: false
    property bool isPressed: false

    readonly property color foreground: isLit && (isCursor || isPressed) ? "white"
                                      : isToday ? Theme.appTeal
                                      : isLit ? Theme.primary : Theme.tertiary
    // Transparent for no circle.
    readonly property color background: !isLit ? "transparent"
                                      : isPressed || isCursor ? Theme.appDeepTeal
                                      : isHovered ? Theme.dayLitHoverFill : Theme.dayLitFill
    readonly property int weight: isLit || isToday ? Font.DemiBold : Font.Normal
}
