import QtQuick
import QtQuick.Controls
import Corvanel

// A speaker chip of the meeting header: the speaker's name in their colour, the symbol of where the name
// came from, and the rename form in a popover under it. A locked chip (not renamable now) is disabled but
// still explains itself on hover. The texts come from the header's chips model.
Item {
    id: chip

    property string name
    property var colorIndex: null
    property bool isRenamable: false
    // "calendar", "waveform", "person.text.rectangle", or empty for none.
    property string originSymbol: ""
    property string help: ""
    property string accessibleName: ""
    property string accessibleValue: ""
    property string accessibleHint: ""
    // What the rename form starts from.
    property string formName: name
    property var suggestions: []
    property bool offersYou: false
    property bool namesYou: false
    property bool offersNotYou: false
    // Opens the form by itself a second after the chip is shown.
    property bool startsEditing: false
    // Whether the rename popover is open.
    property bool isEditing: false

    readonly property color speakerColor: Theme.speakerColor(colorIndex)
    readonly property alias button: button
    readonly property alias popover: popover
    readonly property alias tip: tip

    signal renamed(string name)
    signal notYou()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    onIsEditingChanged: {
        if (isEditing && !popover.opened)
            popover.open()
        else if (!isEditing && popover.opened)
            popover.close()
    }
    // A wait cut short still opens the form, as a finished one does.
    onStartsEditingChanged: if (!startsEditing && startWait.running) { startWait.stop(); isEditing = true }
    Component.onCompleted: if (startsEditing) startWait.start()

    Timer {
        id: startWait
        interval: 1000
        onTriggered: chip.isEditing = true
    }

    AbstractButton {
        id: button
        objectName: "chipButton"
        anchors.fill: parent
        enabled: chip.isRenamable
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: chip.accessibleName
        // Qt's accessibility has no value or hint of a button: the origin and the hint are its description.
        Accessible.description: [chip.accessibleValue, chip.accessibleHint].filter(function(part) { return part !== "" }).join(", ")
        Accessible.onPressAction: clicked()
        onClicked: chip.isEditing = true

        contentItem: Row {
            id: label
            spacing: 4
            opacity: chip.isRenamable ? 1 : 0.55
            Text {
                objectName: "chipName"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.name
                textFormat: Text.PlainText
                font.pixelSize: Theme.calloutSize
                font.weight: Font.DemiBold
                color: chip.speakerColor
            }
            Symbol {
                objectName: "originSymbol"
                anchors.verticalCenter: parent.verticalCenter
                visible: chip.originSymbol !== ""
                name: chip.originSymbol
                pointSize: 9
                color: Theme.withOpacity(chip.speakerColor, 0.7)
            }
        }
        background: Item {}
    }

    // Above the button rather than in it: a disabled button takes no hover, and a locked chip's help says
    // why it is locked. It takes no buttons, so clicks go on to the button.
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    HoverTip { id: tip; target: chip; text: chip.help; shown: hover.containsMouse && !popover.opened }

    RenamePopover {
        id: popover
        form.name: chip.formName
        form.suggestions: chip.namesYou ? [] : chip.suggestions
        form.offersYou: chip.namesYou ? false : chip.offersYou
        form.namesYou: chip.namesYou
        form.offersNotYou: chip.namesYou && chip.offersNotYou
        onClosed: chip.isEditing = false
        Connections {
            target: popover.form
            function onRenamed(name) { chip.renamed(name) }
            function onNotYou() { chip.notYou() }
        }
    }
}
