import QtQuick
import Corvanel

// One paragraph of the live transcript, on the recording page or in the floating card: the speaker's name
// in their colour, the time, a mark for a pause just before it, and the words, of which the new ones fade
// in and those that became final brighten. A row made while the transcript is on screen fades in whole.
Item {
    id: root

    // The paragraph.
    property string name
    property var colorIndex: null
    property real start: 0
    property bool continuesSpeaker: false
    property bool isAside: false
    property var parts: []          // [{text, isSettled}]
    property var pauseBefore: null  // {at, duration} or null

    property real textSize: 13
    property bool isCompact: false
    property string style: "page"   // or "floating"
    property bool fadesIn: false
    property bool reduceMotion: Motion.reduced

    property int fadeNumber: 0
    property bool showsSpeaker: !fadesIn
    // The speaker's name, time and pause mark come in together.
    property real speakerShown: showsSpeaker ? 1 : 0
    Behavior on speakerShown { enabled: !root.reduceMotion; NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }

    // A new name for the speaker (a voice that became a person, a rename) replaces the old one in a
    // cross-fade: `nameSwap` runs from the old name (0) to the new (1).
    property real nameSwap: 1
    property string leavingName: ""
    property string settledName: ""

    readonly property bool floating: style === "floating"
    readonly property bool narrow: isCompact || floating
    readonly property color speakerColor: Theme.speakerColor(colorIndex)
    readonly property color textColor: isAside ? Theme.secondary : Theme.primary
    readonly property real nameSize: Math.max(textSize - 1.5, 12)
    readonly property real timeSize: Math.max(textSize - 3.5, 10.5)
    readonly property real topPadding: isAside || continuesSpeaker ? (floating ? 5 : (isAside ? 10 : 8)) : (floating ? 12 : 22)
    readonly property real bottomPadding: floating ? 1 : 2

    // Which arrangement the row takes, in this order.
    readonly property string arrangement: isAside ? "aside" : floating ? "floating" : isCompact ? "compact" : "regular"
    readonly property bool showsName: !continuesSpeaker
    readonly property bool showsTime: arrangement === "regular" || (arrangement === "compact" && !continuesSpeaker)
    // The width before the text in the side-by-side arrangements.
    readonly property real nameColumn: arrangement === "regular" || (arrangement === "aside" && !narrow) ? 128
                                     : arrangement === "aside" && showsName ? nameLabel.implicitWidth : 0
    readonly property real columnSpacing: arrangement === "aside" ? (narrow ? (nameColumn > 0 ? 8 : 0) : 20)
                                        : arrangement === "regular" ? 20 : 0
    readonly property bool sideBySide: arrangement === "aside" || arrangement === "regular"
    readonly property real headerHeight: sideBySide || !showsName ? 0
                                       : nameLabel.implicitHeight + (arrangement === "floating" ? 2 : 4)

    implicitHeight: topPadding + mark.height + body.height + bottomPadding

    Accessible.role: Accessible.StaticText
    Accessible.name: name + ", " + Texts.timestamp(start)
    Accessible.description: rowText.text

    onNameChanged: {
        if (!nameSwapping.ready || reduceMotion || !showsName || settledName === name) {
            settledName = name
            return
        }
        leavingName = settledName
        settledName = name
        nameSwapping.stop()
        nameSwap = 0
        nameSwapping.start()
    }

    SpringAnimation {
        id: nameSwapping
        objectName: "nameSwap"
        property bool ready: false
        target: root
        property: "nameSwap"
        from: 0
        to: 1
        spring: Theme.appQuickSpring.spring
        damping: Theme.appQuickSpring.damping
        epsilon: 0.005
    }

    function fadeFinished(number) {
        if (number === fadeNumber)
            rowText.settle()
    }

    Component.onCompleted: {
        settledName = name
        nameSwapping.ready = true
        if (reduceMotion)
            rowText.settle()
        // Once made, the row shows its speaker for good: a row that became recent later (the list
        // scrolled, the page came on screen) must not lose the name it already showed.
        showsSpeaker = true
    }

    LiveRowText {
        id: rowText
        parts: root.parts
        fadesIn: root.fadesIn
        color: root.textColor
        secondaryColor: Theme.secondary
        lineSpacing: root.textSize * (root.floating ? 0.34 : 0.42)
        baseDocument: base.textDocument
        overlayDocument: fading.textDocument
        onPartsUpdated: {
            if (!isChanging)
                return
            if (root.reduceMotion)
                settle()
            else
                root.fadeNumber += 1
        }
    }

    Item {
        id: mark
        objectName: "pauseMark"
        width: root.width
        visible: root.pauseBefore !== null && root.pauseBefore !== undefined
        height: visible ? pauseMark.implicitHeight + (root.floating ? 12 : 28) + (root.floating ? 0 : 4) : 0
        opacity: root.speakerShown

        PauseMark {
            id: pauseMark
            y: root.floating ? 12 : 28
            width: parent.width
            pause: root.pauseBefore || ({at: 0, duration: 0})
            textSize: root.textSize
        }
    }

    Item {
        id: body
        y: mark.height + root.topPadding
        width: root.width
        height: Math.max(root.headerHeight + textArea.height,
                         root.sideBySide ? nameLabel.y + nameLabel.implicitHeight + (root.showsTime ? 3 + timeLabel.implicitHeight : 0) : 0)

        Text {
            id: nameLabel
            objectName: "name"
            visible: root.showsName
            text: root.name
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            width: root.sideBySide ? Math.min(implicitWidth, root.nameColumn) : Math.min(implicitWidth, root.width)
            font.pixelSize: root.nameSize
            font.weight: root.arrangement === "aside" ? Font.Medium : Font.DemiBold
            color: root.speakerColor
            // Side by side, the name sits on the first line of the words.
            y: root.sideBySide ? base.y + base.baselineOffset - baselineOffset : 0
            opacity: root.speakerShown * root.nameSwap
            Accessible.ignored: true
        }

        Text {
            id: leavingNameLabel
            objectName: "leavingName"
            visible: root.showsName && root.nameSwap < 1
            text: root.leavingName
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            width: root.sideBySide ? Math.min(implicitWidth, Math.max(root.nameColumn, nameLabel.width)) : Math.min(implicitWidth, root.width)
            font: nameLabel.font
            color: root.speakerColor
            x: nameLabel.x
            y: nameLabel.y
            opacity: root.speakerShown * (1 - root.nameSwap)
            Accessible.ignored: true
        }

        Text {
            id: timeLabel
            objectName: "time"
            visible: root.showsTime
            text: Texts.timestamp(root.start)
            textFormat: Text.PlainText
            font.pixelSize: root.timeSize
            color: Theme.tertiary
            x: root.arrangement === "compact" ? nameLabel.implicitWidth + 8 : 0
            y: root.arrangement === "compact" ? nameLabel.baselineOffset - baselineOffset
             : root.showsName ? nameLabel.y + nameLabel.implicitHeight + 3 : base.y + base.baselineOffset - baselineOffset
            opacity: root.speakerShown
            Accessible.ignored: true
        }

        Item {
            id: textArea
            x: root.sideBySide ? root.nameColumn + root.columnSpacing : 0
            y: root.headerHeight
            width: Math.max(0, root.width - x)
            height: base.implicitHeight

            TextEdit {
                id: base
                objectName: "words"
                width: parent.width
                text: rowText.text
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: !root.floating
                activeFocusOnPress: !root.floating
                font.pixelSize: root.textSize
                color: root.textColor
                Accessible.ignored: true
            }

            FadingWords {
                id: fading
                objectName: "fading"
                width: parent.width
                height: parent.height
                visible: rowText.isChanging
                text: rowText.text
                font: base.font
                number: root.fadeNumber
                animates: !root.reduceMotion
                onFinished: (number) => root.fadeFinished(number)
            }
        }
    }
}
