import QtQuick
import QtQuick.Controls
import Corvanel

// The buttons of the detail column's pages: a prominent one filled with its tint, or a plain one of
// translucent glass with a faint border. `large` is the large control size, `extraLarge` the larger one,
// `small` the small one of banners.
Button {
    id: button

    property bool prominent: false
    property color tint: Theme.appTeal
    property string symbol: ""
    property string size: "large" // "small", "large" or "extraLarge"
    property real labelPadding: 0
    property bool headline: false

    readonly property real controlHeight: size === "extraLarge" ? 40 : size === "small" ? 22 : 30
    readonly property color labelColor: prominent ? "white" : Theme.primary

    implicitHeight: controlHeight
    leftPadding: (size === "small" ? 10 : 14) + labelPadding
    rightPadding: (size === "small" ? 10 : 14) + labelPadding
    font.pixelSize: size === "small" ? Theme.calloutSize : Theme.bodySize
    font.weight: headline ? Font.DemiBold : Font.Normal
    Accessible.name: text

    contentItem: Row {
        spacing: 6
        Symbol {
            visible: button.symbol !== ""
            name: button.symbol
            color: button.labelColor
            pointSize: button.font.pixelSize
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: button.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        radius: height / 2
        color: button.prominent ? (button.down ? Qt.darker(button.tint, 1.15) : button.tint)
                                : Theme.withOpacity(Theme.primary, button.down ? 0.14 : 0.07)
        border.width: button.prominent ? 0 : 1
        border.color: Theme.withOpacity(Theme.primary, 0.12)
        opacity: button.enabled ? 1 : 0.45
    }
}
