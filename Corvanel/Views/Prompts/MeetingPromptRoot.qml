import QtQuick
import Corvanel

// The prompt panel's view: the content at the top, centred across the panel the window sized for it.
Item {
    id: root

    required property var model
    property var panel: null
    property alias announcement: content.announcement
    readonly property alias content: content
    // What the panel draws where no compositing manager can blend it (see PromptPanel).
    readonly property var opaqueShapes: content.shapes.map(function (shape) {
        return {x: content.x + shape.x, y: content.y + shape.y, width: shape.width, height: shape.height,
                radius: shape.radius}
    })
    readonly property color opaqueColor: Theme.appCanvas

    MeetingPromptContent {
        id: content
        objectName: "content"
        model: root.model
        x: Math.round((root.width - implicitWidth) / 2)
        y: 0
        width: implicitWidth
        height: implicitHeight
    }
}
