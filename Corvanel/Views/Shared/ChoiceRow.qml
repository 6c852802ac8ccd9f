import QtQuick
import QtQuick.Controls
import Corvanel

// The base of a row that is one choice of several, as a radio button is: a click, Space or the accessible
// press chooses it (`clicked`), and the owner says which is selected (`isSelected`). The row draws its
// focus ring and tells assistive technologies it is a radio button, checked while selected; the content
// is the row's own.
AbstractButton {
    id: row

    property string title
    property string detail
    property bool isSelected: false
    // A tint under the row while the pointer is over it.
    property bool showsHover: false

    readonly property int controlRole: Accessible.RadioButton
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.description: detail
    Accessible.checkable: true
    Accessible.checked: isSelected
    Accessible.selectable: true
    Accessible.selected: isSelected
    Accessible.onPressAction: if (enabled) clicked()

    hoverEnabled: showsHover

    background: Rectangle {
        color: row.showsHover && row.hovered && row.enabled ? Theme.withOpacity(Theme.primary, 0.04) : "transparent"
        radius: 8
        FocusRing { target: row; shown: row.visualFocus; anchors.margins: -1 }
    }
}
