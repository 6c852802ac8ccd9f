import QtQuick
import Corvanel

// The floating captions panel's whole content: the glass of the current stage, kept to the panel's edge
// nearest the screen edge it is anchored to while the panel changes size. Its properties are the window's
// model, the session state the views read, and the panel itself (for moving it).
Item {
    id: root

    required property var model
    required property var session
    property var panel: null

    // Physical sides, whatever the layout direction: 0 left or top, 0.5 centre, 1 right or bottom.
    readonly property real horizontal: model.anchor.x < 0.25 ? 0 : (model.anchor.x > 0.75 ? 1 : 0.5)
    // The anchor counts upwards from the bottom of the screen.
    readonly property real vertical: model.anchor.y < 0.25 ? 1 : (model.anchor.y > 0.75 ? 0 : 0.5)

    // What the panel draws where no compositing manager can blend it (see PromptPanel): the glass, at the
    // model's size.
    readonly property var opaqueShapes: model.stage === "hidden" ? [] : [{
        x: content.x + 16, y: content.y + 16, width: model.size.width, height: model.size.height,
        radius: model.stage === "card" ? 26 : Math.min(model.size.width, model.size.height) / 2
    }]
    readonly property color opaqueColor: Theme.dark ? Qt.rgba(0.13, 0.13, 0.14, 1) : Qt.rgba(0.98, 0.98, 0.98, 1)

    FloatingCaptionsContent {
        id: content
        objectName: "content"
        model: root.model
        session: root.session
        panel: root.panel
        x: (root.width - width) * root.horizontal
        y: (root.height - height) * root.vertical
    }
}
