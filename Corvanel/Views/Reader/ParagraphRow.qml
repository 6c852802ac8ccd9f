import QtQuick
import QtQuick.Controls
import Corvanel

// One paragraph of the transcript reader: who spoke (the name in the speaker's colour), when (the start,
// which plays from there while playback is available) and the paragraph's selectable text, with a pause
// mark above a paragraph that follows a pause. Three layouts: brief (a short line beside its speaker),
// compact (name and time above the text) and wide (name and time in a column left of the text); the name
// and the time sit on the text's first baseline.
//
// The row's facts are the reader's row roles; its only state is the pointer's (hover) and the rename
// form's. A play link goes to `linkActivated`, which the reader alone handles.
Item {
    id: row

    // The reader's row roles.
    required property int paragraphIndex
    required property string paragraphID
    required property string name
    required property var colorIndex
    required property string timeText
    required property string firstLineID
    required property bool isBrief
    required property bool continuesSpeaker
    required property bool isUnattributed
    required property var pauseBefore
    required property string currentUtteranceID
    required property bool hasQuery
    required property string selectedMatchID
    required property bool hasRename
    // What the rename form starts from (a ParagraphRename); its actions go through the reader, which holds
    // the current ones.
    required property var rename

    // The reader's inputs.
    property TranscriptReaderModel reader: null
    property real textSize: 14.5
    property bool isCompact: false
    property bool isSeekable: false
    property bool isFocusing: false
    // How far the row has come into focus mode, 0 to 1: the reader springs it after `isFocusing`.
    property real focusBlend: isFocusing ? 1 : 0
    // While the focus colours spring, the text changes every frame: no fade for those changes.
    property bool focusChanging: false
    property bool isVolatile: false
    // Whether the text's last change fades in (the playing line moved while playing).
    property bool animatesText: false

    // The row's own state.
    readonly property bool isHovering: hover.hovered
    readonly property bool isHoveringName: nameButton.hovered
    property bool isRenaming: false
    readonly property Popup popover: popoverLoader.item

    readonly property bool isCurrent: currentUtteranceID !== ""
    readonly property string layout: isBrief && !isVolatile ? "brief" : isCompact ? "compact" : "wide"
    readonly property bool showsName: !continuesSpeaker && !isUnattributed
    readonly property color speakerColor: Theme.speakerColor(colorIndex)
    readonly property real nameSize: Math.max(textSize - 1.5, 12)
    readonly property real timeSize: Math.max(textSize - 3.5, 10.5)
    // The body's colour out of focus mode and in it; the playing line's in focus mode is the primary one.
    readonly property color restingColor: (layout === "brief" || isVolatile) ? Theme.secondary : Theme.primary
    readonly property color focusedColor: Theme.withOpacity(Theme.primary, isCurrent ? 0.5 : 0.36)
    readonly property color textColor: mixed(restingColor, focusedColor, focusBlend)
    readonly property bool timeIsLink: isSeekable && firstLineID !== ""
    readonly property string playLabel: qsTr("Play from %1").arg(timeText)
    readonly property string renameHelp: qsTr("Rename %1").arg(name)
    readonly property bool nameMatches: hasQuery && reader !== null && reader.nameMatches(paragraphIndex, hasQuery)
    readonly property real topPadding: layout === "brief" ? 10 : continuesSpeaker ? 8 : 22
    readonly property real bottomPadding: 2

    signal linkActivated(string link)
    // The caret went past the paragraph's first (-1) or last (+1) line; its text took the keys from the keys.
    signal caretLeaves(int direction)
    signal focusedByKeys()

    function takeCaret(atEnd) { paragraphText.takeCaret(atEnd) }

    function mixed(from, to, amount) {
        if (amount <= 0)
            return from
        if (amount >= 1)
            return to
        return Qt.rgba(from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
                       from.b + (to.b - from.b) * amount, from.a + (to.a - from.a) * amount)
    }

    // The speaker actions need the name shown: there is nothing to open them from otherwise.
    function startRenaming() {
        if (hasRename && nameSlot.visible)
            isRenaming = true
    }
    onIsRenamingChanged: {
        if (!isRenaming)
            return
        if (popoverLoader.item)
            popoverLoader.item.open()
        else
            popoverLoader.active = true
    }
    function releasePopover() {
        if (!isRenaming)
            popoverLoader.active = false
    }

    implicitHeight: content.y + content.height

    // The text itself is the paragraph's text element, named for its speaker; the row says who and when.
    Accessible.role: Accessible.StaticText
    Accessible.name: name + ", " + timeText
    // Qt Quick has no actions of its own name: renaming is the row's press action.
    Accessible.onPressAction: startRenaming()

    // Made only above a paragraph that follows a pause: rows are made as the reader scrolls.
    Loader {
        id: pauseMark
        objectName: "pauseMark"
        active: row.pauseBefore !== null && row.pauseBefore !== undefined
        visible: active
        y: 28
        width: row.width
        sourceComponent: PauseMark {
            textSize: row.textSize
            pause: ({at: 0, duration: row.pauseBefore})
        }
    }

    // The padded layout: the hover and hit area.
    Item {
        id: content
        objectName: "content"
        y: pauseMark.active ? pauseMark.y + pauseMark.height + 4 : 0
        width: row.width
        height: row.topPadding + body.height + row.bottomPadding

        HoverHandler { id: hover }

        Item {
            id: body
            y: row.topPadding
            width: parent.width
            // The shared baseline, from the body's top: the text's first, or the side's when that sits lower.
            readonly property real sideBaseline: row.layout === "compact"
                ? 0 : (row.showsName || row.layout === "brief" ? nameSlot.textBaseline : time.textBaseline)
            readonly property real lineBaseline: Math.max(paragraphText.firstBaseline, row.layout === "compact" ? 0 : sideBaseline)
            readonly property real compactHeader: row.layout === "compact" && !row.continuesSpeaker
                ? Math.max(row.showsName ? nameSlot.textBaseline : 0, time.textBaseline)
                  + Math.max(row.showsName ? nameSlot.height - nameSlot.textBaseline : 0, time.height - time.textBaseline)
                : 0
            height: Math.max(paragraphText.y + paragraphText.height,
                             nameSlot.visible ? nameSlot.y + nameSlot.height : 0,
                             time.visible ? time.y + time.height : 0)

            // The width the name takes before the text in the wide and brief layouts.
            readonly property real nameColumn: row.layout === "compact" ? 0
                : row.isCompact ? (row.showsName ? nameSlot.width + 8 : 0) : 128 + 20

            // The speaker's name: with speaker actions (`hasRename`) a button that opens the rename form under
            // it, underlined while the pointer is over it or the form is open; plain text otherwise.
            Item {
                id: nameSlot
                objectName: "name"
                visible: row.showsName && !(row.layout === "compact" && row.continuesSpeaker)
                readonly property real textBaseline: nameText.baselineOffset
                width: row.layout !== "compact" && !row.isCompact ? Math.min(128, nameText.implicitWidth)
                                                                  : nameText.implicitWidth
                height: nameText.implicitHeight
                x: 0
                y: row.layout === "compact" ? body.compactHeaderBaseline() - textBaseline : body.lineBaseline - textBaseline

                // A find match in the name.
                Rectangle {
                    objectName: "nameMatch"
                    visible: row.nameMatches
                    x: -2
                    width: nameText.width + 4
                    height: parent.height
                    radius: 3
                    color: Qt.rgba(1, 0.8, 0, 0.35)
                }
                Text {
                    id: nameText
                    objectName: "nameText"
                    width: parent.width
                    text: row.name
                    // In the wide layouts the column is 128 points: a longer name goes on to a second line
                    // there, and is cut only after that. Compact rows give the name its natural width.
                    maximumLineCount: row.layout !== "compact" && !row.isCompact ? 2 : 1
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font.pixelSize: row.nameSize
                    font.weight: row.layout === "brief" ? Font.Medium : Font.DemiBold
                    color: row.speakerColor
                    Accessible.ignored: true
                }
                Rectangle {
                    objectName: "nameUnderline"
                    visible: row.hasRename && (row.isHoveringName || row.isRenaming)
                    y: nameText.baselineOffset + Math.max(1, Math.round(row.nameSize / 10))
                    width: Math.min(nameText.contentWidth, nameText.width)
                    height: 1
                    color: Theme.withOpacity(row.speakerColor, 0.5)
                }

                // Not in the Tab chain: the reader's keys stay with playback, and the row's accessibility
                // action opens the same form.
                AbstractButton {
                    id: nameButton
                    objectName: "nameButton"
                    anchors.fill: parent
                    visible: row.hasRename
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    background: null
                    contentItem: null
                    Accessible.ignored: true
                    ToolTip.visible: hovered && !row.isRenaming
                    ToolTip.delay: 800
                    ToolTip.text: row.renameHelp
                    onClicked: row.startRenaming()
                }

                // Made only for a rename: a form for every row on screen would cost more than the rows. It
                // outlives its closing a moment, for the form calls its action after closing itself.
                Loader {
                    id: popoverLoader
                    active: false
                    sourceComponent: renamePopover
                }
            }

            function compactHeaderBaseline() {
                return Math.max(row.showsName ? nameSlot.textBaseline : 0, time.textBaseline)
            }

            // The start: a play link while playback is available, plain text otherwise.
            Item {
                id: time
                objectName: "time"
                readonly property real textBaseline: timeLabel.baselineOffset
                visible: !(row.layout === "compact" && row.continuesSpeaker)
                opacity: row.layout !== "brief" || row.isHovering || row.isCurrent ? 1 : 0
                width: timeRow.implicitWidth
                height: timeRow.implicitHeight
                x: row.layout === "wide" ? 0
                 : row.layout === "compact" ? (row.showsName ? nameSlot.width + 8 : 0)
                 : body.nameColumn + paragraphText.width + 8
                y: row.layout === "wide"
                   ? (row.showsName ? nameSlot.y + nameSlot.height + 3 : body.lineBaseline - textBaseline)
                   : row.layout === "compact" ? body.compactHeaderBaseline() - textBaseline
                   : body.lineBaseline - textBaseline

                Row {
                    id: timeRow
                    spacing: 3
                    Text {
                        id: timeLabel
                        objectName: "timeText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.timeText
                        font.pixelSize: row.timeSize
                        font.family: "monospace"
                        color: row.isCurrent ? row.speakerColor : Theme.tertiary
                        Accessible.ignored: true
                    }
                    // The symbol's place is kept while it is hidden, so that hovering moves nothing; the
                    // symbol itself is made only while the row is hovered.
                    Item {
                        objectName: "playSymbol"
                        visible: row.timeIsLink
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        opacity: row.isHovering ? 1 : 0
                        Loader {
                            active: parent.visible && row.isHovering
                            anchors.fill: parent
                            sourceComponent: Symbol {
                                name: "play.fill"
                                pointSize: 7
                                color: row.speakerColor
                            }
                        }
                    }
                }

                AbstractButton {
                    id: playLink
                    objectName: "playLink"
                    anchors.fill: parent
                    visible: row.timeIsLink
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    background: null
                    contentItem: null
                    Accessible.name: row.playLabel
                    ToolTip.visible: hovered
                    ToolTip.delay: 800
                    ToolTip.text: row.playLabel
                    onClicked: row.linkActivated("corvanel-seek:" + row.firstLineID)
                }
            }

            ParagraphText {
                id: paragraphText
                objectName: "paragraphText"
                readonly property real room: Math.max(0, body.width - body.nameColumn
                                                        - (row.layout === "brief" ? time.width + 8 : 0))
                x: body.nameColumn
                y: row.layout === "compact" ? (row.continuesSpeaker ? 0 : body.compactHeader + 4)
                                            : body.lineBaseline - firstBaseline
                width: row.layout === "brief" ? Math.min(measuredWidth, room) : room
                availableWidth: room
                hugsText: row.layout === "brief"
                textSize: row.textSize
                paragraph: row.paragraphIndex
                selection: row.reader ? row.reader.selection : null
                reduceMotion: Motion.reduced
                animated: row.animatesText && !row.focusChanging
                // On the way into focus mode the playing line takes the primary colour as its mark fades.
                text: row.reader.attributedText(row.paragraphIndex, row.currentUtteranceID, row.focusBlend, row.hasQuery,
                                                row.selectedMatchID, row.textColor,
                                                row.mixed(row.restingColor, Theme.primary, row.focusBlend),
                                                Theme.withOpacity(row.speakerColor, 0.2 * (1 - row.focusBlend)))
                // Lines are clickable only while playback is available.
                sentences: row.reader.sentences(row.isSeekable ? row.paragraphIndex : -1)
                speaker: row.name
                onLinkActivated: function(link) { row.linkActivated(link) }
                onCaretLeaves: function(direction) { row.caretLeaves(direction) }
                onFocusedByKeys: row.focusedByKeys()
            }
        }
    }

    // The user's own voice is renamed only as a whole, and may be disowned; any other speaker's form offers
    // the one paragraph where the turn can be corrected.
    Component {
        id: renamePopover
        RenamePopover {
            id: popover
            readonly property bool namesYou: row.rename.namesYou
            parent: nameSlot
            // The field's left edge under the name, the arrow at the name's middle.
            x: -14
            arrowX: nameSlot.width / 2 + 14
            form.name: namesYou ? row.rename.yourName : row.name
            form.suggestions: namesYou ? [] : row.rename.suggestions
            form.offersYou: !namesYou && row.rename.offersYou
            form.namesYou: namesYou
            form.offersNotYou: namesYou && row.rename.offersNotYou
            form.offersCorrection: !namesYou && row.rename.offersCorrection
            form.correctsByDefault: !namesYou && row.rename.correctsByDefault
            Component.onCompleted: open()
            onClosed: {
                row.isRenaming = false
                Qt.callLater(row.releasePopover)
            }
            Connections {
                target: popover.form
                function onRenamed(name) { row.reader.renameSpeaker(row.paragraphIndex, name) }
                function onCorrected(name) { row.reader.correctSpeaker(row.paragraphIndex, name) }
                function onNotYou() { row.reader.notYou(row.paragraphIndex) }
            }
        }
    }
}
