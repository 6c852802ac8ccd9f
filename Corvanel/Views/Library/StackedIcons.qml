import QtQuick
import Corvanel

// Up to two icons in one square: the first in the top-left corner at 0.72 of the side, the second behind it in
// the bottom-right corner, cut back to leave a gap of `g` around the visible shape of the first. One icon
// fills the square. `icon` makes icon number `index` at side `side`; it is given `cutOutSide`,
// `cutOutRadius` and `cutOutCenter` for the one behind (a MeetingAppPicture takes them as they are).
Item {
    id: root

    property int count: 1
    property real size: 20
    // The fraction of an icon's square that its visible shape fills.
    property real shapeScale: 0.8
    property Component icon: null

    readonly property real h: 0.72 * size
    readonly property real d: size - h
    readonly property real g: Math.max(0.06 * size, 1.5)
    readonly property real s: h * shapeScale
    readonly property real cutOutSide: s + 2 * g
    readonly property real cutOutRadius: 0.225 * s

    width: size
    height: size

    Loader {
        id: single
        objectName: "single"
        active: root.count <= 1
        anchors.centerIn: parent
        sourceComponent: root.icon
        onLoaded: {
            item.index = 0
            item.side = Qt.binding(function() { return root.size })
        }
    }
    Loader {
        id: back
        objectName: "back"
        active: root.count > 1
        x: root.d
        y: root.d
        width: root.h
        height: root.h
        sourceComponent: root.icon
        onLoaded: {
            item.index = 1
            item.side = Qt.binding(function() { return root.h })
            // The cut-out centred on the front icon: the back icon's centre moved by (-d, -d).
            item.cutOutSide = Qt.binding(function() { return root.cutOutSide })
            item.cutOutRadius = Qt.binding(function() { return root.cutOutRadius })
            item.cutOutCenter = Qt.binding(function() { return Qt.point(root.h / 2 - root.d, root.h / 2 - root.d) })
        }
    }
    Loader {
        id: front
        objectName: "front"
        active: root.count > 1
        width: root.h
        height: root.h
        sourceComponent: root.icon
        onLoaded: {
            item.index = 0
            item.side = Qt.binding(function() { return root.h })
        }
    }
}
