import QtQuick
import Corvanel

// The short help of an item, shown a moment after the pointer came onto it. It draws in the
// item's own window, above everything else there: below the item, or above it where the window ends,
// and kept inside the window's edges.
Rectangle {
    id: root

    property Item target: null
    property string text
    // Usually the target's hover state.
    property bool shown: false
    property int delay: 800

    readonly property Item scene: target && target.Window.contentItem ? target.Window.contentItem : null
    property bool waited: false

    function place() {
        if (!target || !scene)
            return
        var below = target.mapToItem(scene, (target.width - width) / 2, target.height + 4)
        var above = target.mapToItem(scene, 0, -height - 4)
        x = Math.max(4, Math.min(below.x, scene.width - width - 4))
        y = below.y + height <= scene.height || above.y < 0 ? below.y : above.y
    }

    objectName: "hoverTip"
    parent: scene
    z: 1000
    visible: waited && shown && text !== "" && scene !== null
    onVisibleChanged: if (visible) place()
    onShownChanged: {
        waited = false
        if (shown)
            wait.restart()
        else
            wait.stop()
    }

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 6
    width: implicitWidth
    height: implicitHeight
    radius: 4
    color: Theme.appCanvas
    border.width: 1
    border.color: Theme.withOpacity(Theme.primary, 0.15)
    Accessible.ignored: true

    Timer {
        id: wait
        interval: root.delay
        onTriggered: root.waited = true
    }

    Text {
        id: label
        objectName: "tipText"
        anchors.centerIn: parent
        text: root.text
        font.pixelSize: Theme.captionSize
        color: Theme.primary
    }
}
