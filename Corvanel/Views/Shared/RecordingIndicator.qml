import QtQuick
import Corvanel

// The breathing red dot that says a recording runs; the text beside it carries the meaning.
Item {
    id: root

    property real size: 8
    property bool reduceMotion: Motion.reduced

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    BreathingDot {
        objectName: "dot"
        width: root.size
        height: root.size
        anchors.centerIn: parent
        color: Theme.appRed
        reduceMotion: root.reduceMotion
    }
}
