import QtQuick
import QtQuick.Controls
import Corvanel

// "Rename…" for one remembered person, with the rename form in a popover under it. The user's own voice
// is given the name the user chose and no suggestions; anyone else their name, the names offered for them
// (read each time the popover opens) and the hint that a name someone else goes by makes the two one
// person. The rename itself goes through the controller, which reloads the list when it is done.
Button {
    id: button

    // The RememberedPeopleModel.
    required property var people
    required property string voiceID
    required property string shownName
    required property string renameText
    required property bool isYou
    property bool isRenaming: false
    // [{name, kind}], as loaded when the popover last opened.
    property var suggestions: []

    text: qsTr("Rename…")
    Accessible.name: tip.text
    onClicked: isRenaming = true
    onIsRenamingChanged: {
        if (isRenaming && !isYou)
            people.loadSuggestions(voiceID)
        if (isRenaming)
            popover.open()
    }

    HoverHandler { id: hover }
    ToolTip {
        id: tip
        visible: hover.hovered && !button.isRenaming
        delay: 800
        text: qsTr("Rename %1").arg(button.shownName)
    }

    Connections {
        target: button.people
        function onSuggestionsLoaded(voiceID, suggestions) {
            if (voiceID === button.voiceID)
                button.suggestions = suggestions
        }
    }

    RenamePopover {
        id: popover
        objectName: "renamePopover"
        form.name: button.renameText
        form.suggestions: button.isYou ? [] : button.suggestions
        form.hint: qsTr("Choose the name someone else is remembered by to make them one person.")
        form.offersYou: false
        form.namesYou: button.isYou
        onClosed: button.isRenaming = false
        Connections {
            target: popover.form
            function onRenamed(name) { button.people.rename(button.voiceID, name) }
        }
    }
}
