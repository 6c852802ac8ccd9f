import QtQuick
import Corvanel

// One of our own tiles of a meeting application ("MeetingApps/zoom"), for an application that is not
// installed here: a rounded square with a faint border.
MeetingAppPicture {
    id: root

    // "MeetingApps/" and the raw value of the application's kind.
    property string name
    property real size: 22

    implicitWidth: size
    implicitHeight: size
    contentSide: size
    source: name !== "" ? "qrc:/qt/qml/Corvanel/Views/" + name + ".svg" : ""
    cornerRadius: 0.225 * size
    borderWidth: 0.5
    borderColor: Theme.withOpacity(Theme.primary, 0.1)
    Accessible.ignored: true
}
