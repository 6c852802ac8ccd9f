import QtQuick
import Corvanel

// A tinted word.
Text {
    property string title
    property color tint: Theme.appTeal

    text: qsTr(title)
    font.pixelSize: Theme.subheadlineSize
    font.weight: Font.DemiBold
    color: tint
}
