import QtQuick
import Corvanel

// Everything the prompt draws for its model's stage, 16 points in from every side: the seed capsule, the
// card, the card with its answers under it (kept to the trailing edge), or a pill. One glass body morphs
// between the seed, the card and the pills with the spring the window gave the stage; the card fades in
// and out. Its implicit size is the size the window gives its panel. It reads as one alert that says
// `announcement`, containing the answers.
Item {
    id: root

    required property var model
    property string announcement

    readonly property string stage: model.stage
    readonly property bool showsRow: stage === "answers" && model.showsAnswerRow
    // The answers an onboarding scene points at; null while they are not drawn.
    readonly property Item joinAnchor: showsRow && answers.joinButton.visible ? answers.joinButton : null
    readonly property Item acceptAnchor: showsRow && answers.acceptButton.visible ? answers.acceptButton : null

    // The stage's views without the margin.
    readonly property size bodySize: stage === "seed" ? Qt.size(44, 34)
                                     : stage === "card" || stage === "answers" ? Qt.size(card.implicitWidth, card.implicitHeight)
                                     : stage === "compact" ? Qt.size(pills.implicitWidth, 34) : Qt.size(0, 0)
    readonly property real columnWidth: showsRow ? Math.max(bodySize.width, answers.implicitWidth) : bodySize.width
    readonly property real columnHeight: showsRow ? bodySize.height + 8 + 32 : bodySize.height

    // The shapes the stage draws, as they will stand once its animation ends: {x, y, width, height, radius}
    // in the content's points. A window that cannot be translucent is cut to them.
    readonly property var shapes: {
        if (stage === "hidden")
            return []
        var made = [{x: 16 + columnWidth - bodySize.width, y: 16, width: bodySize.width, height: bodySize.height,
                     radius: stage === "card" || stage === "answers" ? 22 : bodySize.height / 2}]
        if (showsRow)
            made.push({x: 16 + columnWidth - answers.implicitWidth, y: 16 + bodySize.height + 8,
                       width: answers.implicitWidth, height: 32, radius: 16})
        return made
    }

    implicitWidth: stage === "hidden" ? 0 : columnWidth + 32
    implicitHeight: stage === "hidden" ? 0 : columnHeight + 32

    // The alert says the announcement made when the offer came, then follows the offer's headline and
    // detail as they change while it shows (a title that learns who takes part), so that a screen reader
    // reading it again hears the names.
    property string spoken: announcement
    onAnnouncementChanged: spoken = announcement
    Connections {
        target: root.model
        function onPromptChanged() {
            if (root.announcement !== "" && root.model.headline !== "")
                root.spoken = root.model.headline + ". " + root.model.detail
        }
    }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: spoken

    PromptGlass {
        id: body
        objectName: "body"
        visible: root.stage !== "hidden"
        x: 16 + root.columnWidth - width
        y: 16
        width: root.bodySize.width
        height: root.bodySize.height
        radius: root.stage === "card" || root.stage === "answers" ? 22 : height / 2
        Behavior on x { enabled: root.model.animationSpring > 0; SpringAnimation { spring: root.model.animationSpring; damping: root.model.animationDamping } }
        Behavior on width { enabled: root.model.animationSpring > 0; SpringAnimation { spring: root.model.animationSpring; damping: root.model.animationDamping } }
        Behavior on height { enabled: root.model.animationSpring > 0; SpringAnimation { spring: root.model.animationSpring; damping: root.model.animationDamping } }
    }

    Item {
        objectName: "seed"
        visible: root.stage === "seed"
        x: body.x
        y: 16
        width: 44
        height: 34
        PromptIcon {
            anchors.centerIn: parent
            size: 22
            appPath: root.model.appPath
            tile: root.model.tile
        }
    }

    PromptCard {
        id: card
        objectName: "card"
        model: root.model
        readonly property bool shown: root.stage === "card" || root.stage === "answers"
        x: 16 + root.columnWidth - width
        y: 16
        width: implicitWidth
        height: implicitHeight
        clip: true
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { enabled: root.model.animationSpring > 0; NumberAnimation { duration: 180 } }
    }

    PromptAnswerRow {
        id: answers
        objectName: "answers"
        model: root.model
        visible: root.showsRow
        x: 16 + root.columnWidth - implicitWidth
        y: 16 + root.bodySize.height + 8
    }

    PromptPills {
        id: pills
        objectName: "pills"
        model: root.model
        visible: root.stage === "compact"
        x: body.x
        y: 16
        width: implicitWidth
        height: 34
    }
}
