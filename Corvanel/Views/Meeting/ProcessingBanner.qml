import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The banner over a readable transcript while its meeting is processed again: the ring, "Updating
// transcript" with the stage and percentage, a progress line, and a stop button when the pass can be
// stopped from here.
BannerSurface {
    id: root

    // A ProcessingStatusModel.
    required property var status
    property bool canCancel: false
    signal cancelRequested()

    readonly property bool hasFraction: typeof status.fraction === "number"

    fill: Theme.withOpacity(Theme.appTeal, 0.07)
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Updating transcript")

    CorvanelRing {
        objectName: "ring"
        Layout.preferredWidth: 30
        Layout.preferredHeight: 30
        Layout.alignment: Qt.AlignVCenter
        progress: root.status.fraction
        spins: !root.hasFraction
        bars: "hidden"
        light: "amber"
        thickness: 0.13
    }

    Column {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 5

        Row {
            spacing: 6
            width: parent.width
            Text {
                objectName: "heading"
                text: qsTr("Updating transcript")
                font.pixelSize: Theme.calloutSize
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                text: qsTr("·")
                font.pixelSize: Theme.calloutSize
                color: Theme.tertiary
            }
            Text {
                objectName: "stageTitle"
                text: root.status.stageTitle
                font.pixelSize: Theme.calloutSize
                color: Theme.secondary
                elide: Text.ElideRight
                width: Math.min(implicitWidth, Math.max(0, parent.width - x - (percent.visible ? percent.implicitWidth + 6 : 0)))
            }
            Text {
                id: percent
                objectName: "percent"
                visible: root.hasFraction
                text: root.status.percentText
                font.pixelSize: Theme.calloutSize
                color: Theme.secondary
            }
        }
        ProgressLine {
            objectName: "progressLine"
            width: Math.min(360, parent.width)
            height: 3
            fraction: root.status.fraction
            tint: Theme.appTeal
            track: Theme.withOpacity(Theme.primary, 0.08)
            segment: Theme.appTeal
        }
        Text {
            text: qsTr("You can keep reading while this finishes.")
            font.pixelSize: Theme.captionSize
            color: Theme.tertiary
        }
    }

    Item { Layout.minimumWidth: 8; Layout.fillWidth: false }

    DetailButton {
        objectName: "stopButton"
        Layout.alignment: Qt.AlignVCenter
        visible: root.canCancel
        size: "small"
        text: root.status.isStopping ? qsTr("Stopping…") : qsTr("Stop")
        enabled: !root.status.isStopping
        onClicked: root.cancelRequested()
    }
}
