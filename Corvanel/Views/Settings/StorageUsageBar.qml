import QtQuick
import Corvanel

// The bar of the Storage pane: on a faint track 10 points high, the meetings' part in teal and the
// models' part in the third speaker colour, 2 points apart, as wide as the storage object computes for
// the width offered. Hidden from assistive technologies: the rows beside it say the same in words.
Item {
    id: bar

    // The StorageSettings.
    required property var storage
    readonly property var widths: {
        // Read here so that a new snapshot computes the widths again.
        storage.meetingBytes
        storage.modelBytes
        return storage.barWidths(width)
    }

    objectName: "usageBar"
    implicitHeight: 10
    Accessible.ignored: true

    Rectangle {
        objectName: "track"
        anchors.fill: parent
        radius: height / 2
        color: Theme.withOpacity(Theme.secondary, 0.15)
    }

    Row {
        height: parent.height
        spacing: 2

        Rectangle {
            objectName: "meetingsSegment"
            width: bar.widths[0]
            height: bar.height
            radius: height / 2
            visible: width > 0
            color: Theme.appTeal
        }
        Rectangle {
            objectName: "modelsSegment"
            width: bar.widths[1]
            height: bar.height
            radius: height / 2
            visible: width > 0
            color: Theme.speakerPalette[2]
        }
    }
}
