import QtQuick
import Corvanel

// The icon of the prompt's meeting application: its desktop entry's icon, else our tile of its service,
// else our own ring; with `showsBadge`, our ring sits small at the corner of the application's icon.
Item {
    id: root

    property string appPath
    property string tile
    property real size: 38
    property bool showsBadge: false

    // An entry without an icon that exists (no Icon= line, or a theme that lacks it) falls back as if the
    // prompt named no application: its tile, else our ring. The revision asks again once entries change.
    readonly property string form: appPath !== "" && MeetingAppIcons.revision >= 0 && MeetingAppIcons.hasAppIcon(appPath)
                                   ? "app" : (tile !== "" ? "tile" : "own")

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        objectName: "appIcon"
        visible: root.form === "app"
        anchors.fill: parent
        sourceSize: Qt.size(root.size * 2, root.size * 2)
        // Asking for the icons' singleton gives the engine their image provider.
        source: root.form === "app"
                ? "image://meetingappicons/" + encodeURIComponent(root.appPath) : ""
        fillMode: Image.PreserveAspectFit
    }
    MeetingAppTile {
        objectName: "tile"
        visible: root.form === "tile"
        anchors.centerIn: parent
        name: root.tile
        size: 0.82 * root.size
    }
    CorvanelRing {
        objectName: "ownIcon"
        visible: root.form === "own"
        anchors.fill: parent
        light: "off"
    }
    CorvanelRing {
        objectName: "badge"
        visible: root.showsBadge && root.form !== "own"
        width: 17
        height: 17
        x: root.width - width + 3
        y: root.height - height + 3
        light: "off"
    }
}
