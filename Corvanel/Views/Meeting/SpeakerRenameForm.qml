import QtQuick
import QtQuick.Controls
import Corvanel

// The small form in which the user names a speaker: the name field, the scope picker when it was opened
// for one paragraph, "This is me", "This isn’t me" and the suggested names as one-click rows, a caption,
// and Cancel and Rename. Its rules live in a SpeakerRenameRules; the form changes nothing itself. Every way
// out emits `dismissed` first (its presenter closes it) and then at most one of `renamed`, `corrected` and
// `notYou`. Return is the default button, Escape the cancel button.
FocusScope {
    id: form

    property string name: ""
    // [{name, kind}], best first.
    property var suggestions: []
    property string hint: qsTr("Use the same name for two voices to merge them.")
    property bool offersYou: false
    property bool namesYou: false
    // The presenter takes "This isn’t me".
    property bool offersNotYou: false
    // The presenter takes a correction of the one paragraph: the scope picker shows.
    property bool offersCorrection: false
    property bool correctsByDefault: false

    readonly property alias rules: rules
    readonly property alias field: field

    signal dismissed()
    signal renamed(string name)
    signal corrected(string name)
    signal notYou()

    // Each time the form is shown: the field holds the current name, the picker its first scope, and the
    // field has the keys.
    function start() {
        rules.start()
        field.forceActiveFocus()
    }

    // Its measure now, as the next layout gives it, for a presenter that places it before it is shown.
    function layOut() {
        choices.forceLayout()
        content.forceLayout()
    }

    // Its presenter gives it this width.
    implicitWidth: rules.formWidth
    implicitHeight: content.implicitHeight + 28

    Keys.onEscapePressed: rules.cancel()
    Keys.onReturnPressed: if (rules.canRename) rules.submit()
    Keys.onEnterPressed: if (rules.canRename) rules.submit()

    SpeakerRenameRules {
        id: rules
        name: form.name
        suggestions: form.suggestions
        hint: form.hint
        offersYou: form.offersYou
        namesYou: form.namesYou
        offersNotYou: form.offersNotYou
        offersCorrection: form.offersCorrection
        correctsByDefault: form.correctsByDefault
        onDismissed: form.dismissed()
        onRenamed: (name) => form.renamed(name)
        onCorrected: (name) => form.corrected(name)
        onNotYouChosen: form.notYou()
    }

    Column {
        id: content
        x: 14
        y: 14
        // From the rules, not the laid-out width: the height the caption wraps to must not wait on the
        // presenter's layout, which places the form by that height.
        width: rules.formWidth - 28
        spacing: 10

        Text {
            objectName: "title"
            text: rules.title
            font.pixelSize: Theme.bodySize
            font.weight: Font.DemiBold
            color: Theme.primary
        }

        TextField {
            id: field
            objectName: "nameField"
            width: parent.width
            placeholderText: rules.placeholder
            text: rules.draft
            font.pixelSize: Theme.bodySize
            selectByMouse: true
            Accessible.name: rules.placeholder
            onTextEdited: rules.draft = text
            // Return in the field submits also where Rename is off: a form that sets the user's own name
            // closes on an unchanged name. Taken here, so the form's own Return does not submit again.
            Keys.onReturnPressed: (event) => { event.accepted = true; rules.submit() }
            Keys.onEnterPressed: (event) => { event.accepted = true; rules.submit() }
        }

        Rectangle {
            id: picker
            objectName: "scopePicker"
            visible: form.offersCorrection
            width: parent.width
            height: 24
            radius: 6
            color: Theme.quaternaryFill
            Accessible.role: Accessible.PageTabList
            Accessible.name: qsTr("Rename")

            Row {
                anchors.fill: parent
                anchors.margins: 2
                Repeater {
                    model: [
                        {title: qsTr("Only This Paragraph"), scope: "paragraph"},
                        {title: qsTr("Whole Meeting"), scope: "meeting"}
                    ]
                    delegate: AbstractButton {
                        id: segment
                        required property var modelData
                        readonly property bool chosen: rules.scope === modelData.scope
                        objectName: "scope_" + modelData.scope
                        width: (picker.width - 4) / 2
                        height: picker.height - 4
                        text: modelData.title
                        checkable: true
                        checked: chosen
                        // A click leaves the keys in the name field, so the name can be typed after choosing.
                        focusPolicy: Qt.TabFocus
                        Accessible.role: Accessible.PageTab
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: rules.scope = modelData.scope
                        background: Rectangle {
                            radius: 5
                            color: segment.chosen ? Theme.appCanvas : "transparent"
                            border.width: segment.chosen ? 1 : 0
                            border.color: Theme.withOpacity(Theme.primary, 0.12)
                        }
                        contentItem: Text {
                            text: segment.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            font.pixelSize: Theme.calloutSize
                            font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                            color: Theme.primary
                        }
                    }
                }
            }
        }

        Column {
            id: choices
            objectName: "rows"
            visible: rules.showsRows
            x: -6
            width: parent.width + 12
            spacing: 0

            SuggestionRow {
                objectName: "thisIsMe"
                visible: rules.offersThisIsMe
                width: parent.width
                text: qsTr("This is me")
                onClicked: rules.chooseThisIsMe()
            }
            SuggestionRow {
                objectName: "notMe"
                visible: form.offersNotYou
                width: parent.width
                text: qsTr("This isn’t me")
                onClicked: rules.sayNotYou()
            }
            Repeater {
                objectName: "suggestionRows"
                model: rules.shownSuggestions
                delegate: SuggestionRow {
                    required property string name
                    required property string kindLabel
                    objectName: "suggestion_" + name
                    width: choices.width
                    text: name
                    caption: kindLabel
                    onClicked: rules.chooseSuggestion(name)
                }
            }
        }

        Text {
            objectName: "caption"
            width: parent.width
            text: rules.shownHint
            wrapMode: Text.Wrap
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
        }

        Row {
            anchors.right: parent.right
            spacing: 8
            DetailButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                size: "small"
                onClicked: rules.cancel()
            }
            DetailButton {
                objectName: "renameButton"
                text: qsTr("Rename")
                size: "small"
                prominent: true
                enabled: rules.canRename
                onClicked: rules.submit()
            }
        }
    }
}
