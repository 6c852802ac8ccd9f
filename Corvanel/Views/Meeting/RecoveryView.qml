import QtQuick
import QtQuick.Controls
import Corvanel

// The page of a recording whose transcript was never made and that nothing is processing: while its audio
// is checked a spinner, then one of three answers. Audio that could not be verified, and a recording with
// no audio, offer only to show the folder; audio that is fine offers to transcribe it, saying why an
// earlier pass failed when one did.
Item {
    id: root

    // "available", "empty", or "" while the check runs (or when it failed).
    property string availability: ""
    // Why the check failed to open a recorded file; "" when it did not fail.
    property string error: ""
    // The message of this meeting's last failed pass; "" for none.
    property string failure: ""
    signal transcribeRequested()
    signal revealRequested()

    // "attention", "noAudio", "checking" or "ready", in that order of precedence.
    readonly property string shownState: error !== "" ? "attention"
                                   : availability === "empty" ? "noAudio"
                                   : availability === "" ? "checking" : "ready"

    Column {
        objectName: "checking"
        visible: root.shownState === "checking"
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
        }
        Text {
            objectName: "label"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Checking the recording…")
            font.pixelSize: Theme.bodySize
            color: Theme.secondary
        }
    }

    Column {
        objectName: "unavailable"
        visible: root.shownState !== "checking"
        anchors.centerIn: parent
        width: Math.min(460, root.width - 48)
        spacing: 12

        Symbol {
            objectName: "symbol"
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.shownState === "attention" ? "waveform.badge.exclamationmark"
                : root.shownState === "noAudio" ? "waveform.slash" : "waveform.badge.checkmark"
            pointSize: 44
            color: Theme.secondary
        }
        Text {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.shownState === "attention" ? qsTr("This recording needs attention")
                : root.shownState === "noAudio" ? qsTr("No audio was saved") : qsTr("Ready to transcribe")
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "description"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySize
            color: Theme.secondary
            text: root.shownState === "attention"
                  ? qsTr("Corvanel found audio files but couldn’t verify every part of them. Nothing was changed.\n%1").arg(root.error)
                : root.shownState === "noAudio"
                  ? qsTr("The recording ended before any audio reached the disk. The meeting folder was left untouched.")
                : root.failure !== ""
                  ? qsTr("Processing failed. Your recording is safe and can be processed again. %1").arg(root.failure)
                  : qsTr("The audio was saved, but the transcript wasn’t created — for example because Corvanel quit while recording.")
        }
        Item { width: 1; height: 4 }
        DetailButton {
            objectName: "showInFiles"
            visible: root.shownState !== "ready"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Show in Files")
            onClicked: root.revealRequested()
        }
        DetailButton {
            objectName: "transcribeNow"
            visible: root.shownState === "ready"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Transcribe Now")
            prominent: true
            tint: Theme.appDeepTeal
            headline: true
            onClicked: root.transcribeRequested()
        }
    }
}
