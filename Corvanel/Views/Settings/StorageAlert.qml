import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// A small modal dialog of the Storage pane over the settings window: a title, a message, whatever the
// pane adds under it, and its buttons at the trailing edge, the default one last and highlighted.
// Escape closes it as its cancel button would.
SettingsPopup {
    id: alert

    property string title
    property string message
    // Each {text, role: "cancel" | "destructive" | "default", objectName}.
    property var buttons: []
    default property alias extra: extraHolder.data
    signal buttonClicked(int index)

    width: 400
    padding: 20
    closePolicy: Popup.CloseOnEscape

    // The button Return presses: the one marked default, else the cancel button.
    function defaultIndex() {
        for (let role of ["default", "cancel"])
            for (let i = 0; i < buttons.length; ++i)
                if (buttons[i].role === role)
                    return i
        return buttons.length - 1
    }
    onOpened: if (buttonRow.itemAt(defaultIndex())) buttonRow.itemAt(defaultIndex()).forceActiveFocus(Qt.TabFocusReason)

    DefaultButtonKeys {
        active: alert.opened
        defaultButton: buttonRow.count > 0 ? buttonRow.itemAt(alert.defaultIndex()) : null
    }

    // A popup is no item: its content carries what assistive technologies hear.
    contentItem: ColumnLayout {
        spacing: 10
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.title

        Label {
            objectName: "alertTitle"
            Layout.fillWidth: true
            text: alert.title
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodySize + 2
            font.weight: Font.DemiBold
            color: Theme.primary
            Accessible.role: Accessible.Heading
        }
        Label {
            objectName: "alertMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: alert.message
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.calloutSize
            color: Theme.primary
        }
        Item {
            id: extraHolder
            Layout.fillWidth: true
            implicitHeight: childrenRect.height
            visible: children.length > 0
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 8

            Item { Layout.fillWidth: true }
            Repeater {
                id: buttonRow
                model: alert.buttons

                Button {
                    required property var modelData
                    required property int index
                    objectName: modelData.objectName || ("alertButton" + index)
                    text: modelData.text
                    highlighted: modelData.role === "default"
                    // Controls' Button takes no press from an assistive technology here; the alert answers it.
                    Accessible.onPressAction: if (enabled) clicked()
                    palette.buttonText: modelData.role === "destructive" ? Theme.appRed : Theme.primary
                    onClicked: alert.buttonClicked(index)
                }
            }
        }
    }
}
