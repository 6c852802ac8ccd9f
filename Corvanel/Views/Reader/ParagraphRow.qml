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

    // The reader's inputs.
    property TranscriptReaderModel reader: null
    property real textSize: 14.5
    property bool isCompact: false
    property bool isSeekable: false
    property bool isFocusing: false
    property bool isVolatile: false
    // Whether the text's last change fades in (the playing line moved while playing).
    property bool animatesText: false

    // The row's own state.
    readonly property bool isHovering: hover.hovered
    property bool isHoveringName: false
    property bool isRenaming: false

    readonly property bool isCurrent: currentUtteranceID !== ""
    readonly property string layout: isBrief && !isVolatile ? "brief" : isCompact ? "compact" : "wide"
    readonly property bool showsName: !continuesSpeaker && !isUnattributed
    readonly property color speakerColor: Theme.speakerColor(colorIndex)
    readonly property real nameSize: Math.max(textSize - 1.5, 12)
    readonly property real timeSize: Math.max(textSize - 3.5, 10.5)
    readonly property color textColor: isFocusing ? Theme.withOpacity(Theme.primary, isCurrent ? 0.5 : 0.36)
                                     : (layout === "brief" || isVolatile) ? Theme.secondary : Theme.primary
    readonly property bool timeIsLink: isSeekable && firstLineID !== ""
    readonly property string playLabel: qsTr("Play from %1").arg(timeText)
    readonly property bool nameMatches: hasQuery && reader !== null && reader.nameMatches(paragraphIndex, hasQuery)
    readonly property real topPadding: layout === "brief" ? 10 : continuesSpeaker ? 8 : 22
    readonly property real bottomPadding: 2

    signal linkActivated(string link)

    // The speaker actions need the name shown: there is nothing to open them from otherwise.
    function rename() {
        if (hasRename && nameSlot.visible)
            isRenaming = true
    }

    implicitHeight: content.y + content.height

    Accessible.role: Accessible.StaticText
    Accessible.name: name + ", " + timeText
    Accessible.description: paragraphText.text.text

    PauseMark {
        id: pauseMark
        objectName: "pauseMark"
        visible: row.pauseBefore !== null && row.pauseBefore !== undefined
        y: 28
        width: row.width
        textSize: row.textSize
        pause: ({at: 0, duration: visible ? row.pauseBefore : 0})
    }

    // The padded layout: the hover and hit area.
    Item {
        id: content
        objectName: "content"
        y: pauseMark.visible ? pauseMark.y + pauseMark.height + 4 : 0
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

            // The speaker's name. With speaker actions (`hasRename`) the rename button takes its place.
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
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font.pixelSize: row.nameSize
                    font.weight: row.layout === "brief" ? Font.Medium : Font.DemiBold
                    color: row.speakerColor
                    Accessible.ignored: true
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
                    Symbol {
                        objectName: "playSymbol"
                        visible: row.timeIsLink
                        anchors.verticalCenter: parent.verticalCenter
                        name: "play.fill"
                        pointSize: 7
                        color: row.speakerColor
                        opacity: row.isHovering ? 1 : 0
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
                animated: row.animatesText
                text: row.reader.attributedText(row.paragraphIndex, row.currentUtteranceID, row.isFocusing, row.hasQuery,
                                                row.selectedMatchID, row.textColor, Theme.primary,
                                                Theme.withOpacity(row.speakerColor, 0.2))
                // Lines are clickable only while playback is available.
                sentences: row.reader.sentences(row.isSeekable ? row.paragraphIndex : -1)
                onLinkActivated: function(link) { row.linkActivated(link) }
            }
        }
    }
}
