import QtQuick
import QtQuick.Controls
import Corvanel

// The page in place of the transcript while a meeting's final pass runs or waits: the ring with the
// pass's progress, the stage and its percentage, the latest recognised words, the steps, a note on the
// stage, and a button that stops the pass when it can be stopped from here.
Flickable {
    id: root

    // A ProcessingStatusModel.
    required property var status
    property bool canCancel: false
    signal cancelRequested()

    readonly property bool hasFraction: typeof status.fraction === "number"

    contentWidth: width
    contentHeight: Math.max(column.implicitHeight + 96, 560, height)
    clip: true
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: root.contentHeight > root.height }

    Column {
        id: column
        objectName: "content"
        width: Math.max(0, root.width - 96)
        x: 48
        y: Math.max(48, (root.contentHeight - implicitHeight) / 2)
        spacing: 26

        Item {
            width: 148
            height: 156
            anchors.horizontalCenter: parent.horizontalCenter
            CorvanelRing {
                objectName: "ring"
                y: 8
                width: 148
                height: 148
                progress: root.status.fraction
                spins: !root.hasFraction
                bars: "breathing"
                light: "amber"
                thickness: 0.07
            }
        }

        Column {
            width: parent.width
            spacing: 8
            Text {
                objectName: "heading"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Creating your transcript")
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                id: stageTitle
                objectName: "stageTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.status.stageTitle
                font.pixelSize: Theme.bodySize
                color: Theme.secondary
                // A new title fades in over the old one's place.
                onTextChanged: fadeIn.restart()
                NumberAnimation { id: fadeIn; target: stageTitle; property: "opacity"; from: 0; to: 1; duration: 300 }
            }
            Text {
                objectName: "percent"
                visible: root.hasFraction
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                topPadding: 2
                text: root.status.percentText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.appTeal
            }
        }

        Text {
            id: preview
            objectName: "preview"
            visible: root.status.preview !== ""
            width: Math.min(440, parent.width)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("“%1”").arg(root.status.preview)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Theme.calloutSize
            color: Theme.tertiary
            // A new preview rises 4 points into place as it fades in.
            property real rise: 0
            transform: Translate { y: preview.rise }
            onTextChanged: arrive.restart()
            ParallelAnimation {
                id: arrive
                NumberAnimation { target: preview; property: "opacity"; from: 0; to: 1; duration: 300 }
                NumberAnimation { target: preview; property: "rise"; from: 4; to: 0; duration: 300; easing.type: Easing.OutQuad }
            }
        }

        ProcessingStepList {
            objectName: "steps"
            width: 340
            anchors.horizontalCenter: parent.horizontalCenter
            model: root.status.steps
        }

        Text {
            objectName: "note"
            visible: root.status.note !== ""
            width: Math.min(400, parent.width)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: root.status.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.calloutSize
            color: Theme.secondary
        }

        DetailButton {
            id: stop
            objectName: "stopButton"
            visible: root.canCancel
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.status.isStopping ? qsTr("Stopping…") : qsTr("Stop Processing")
            enabled: !root.status.isStopping
            onClicked: root.cancelRequested()
            HoverTip {
                target: stop
                text: qsTr("Your recording stays safe; you can transcribe it later.")
                shown: stop.hovered
            }
        }
    }
}
