import QtQuick
import Corvanel

// The amber pause symbol that says a recording is paused.
Item {
    id: root

    property real size: 8

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Symbol {
        objectName: "symbol"
        anchors.centerIn: parent
        width: root.size * 1.1
        height: root.size * 1.1
        pointSize: root.size * 1.1
        name: "pause.fill"
        color: Theme.appAmber
    }
}
