import QtQuick
import Corvanel

// The badge of a meeting's applications: the first two of its marks stacked, or the room's symbol; nothing
// (a clear square) for a meeting of neither. It is one accessible element named by all its marks.
Item {
    id: root

    // The meeting as MeetingAppIcons.badgeMeeting gives it: {app, bundleID, laterOrigins, capture}.
    property var meeting: ({})
    property real size: 20

    // Read with the revision, so the badge is drawn again when an application is installed or removed.
    readonly property var marks: {
        MeetingAppIcons.revision
        return MeetingAppIcons.marksFor(root.meeting)
    }
    readonly property string label: {
        var names = []
        for (var i = 0; i < marks.length; ++i)
            names.push(marks[i].label)
        return MeetingAppIcons.andList(names)
    }

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: label
    Accessible.ignored: marks.length === 0

    StackedIcons {
        id: stack
        objectName: "stack"
        visible: root.marks.length > 0
        anchors.centerIn: parent
        count: Math.min(root.marks.length, 2)
        size: root.size
        shapeScale: 0.8
        icon: Component {
            MeetingAppMark {
                property int index: 0
                mark: index < root.marks.length ? root.marks[index] : ({})
            }
        }
    }
}
