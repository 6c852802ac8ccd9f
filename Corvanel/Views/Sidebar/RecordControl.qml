import QtQuick
import Corvanel

// The recording button bar: one wide capsule that starts a recording, cancels its setup, shows or stops
// the running recording and reports saving, and, only while recording, round pause/resume and stop
// buttons beside it.
//
// `session` is anything with the controller's `phase` ("idle", "starting", "recording", "finishing"),
// `isPaused`, `isChangingPause`, `isRemovingDownloadedModels`, `isImportingLibrary`, `toggleRecording()`,
// `stopRecording()` and `togglePause()`. `showLive`, when set, is what the capsule does while recording.
Item {
    id: root

    property var session: null
    property var showLive: null
    property bool showsFocusRing: false
    property bool reduceMotion: Motion.reduced

    readonly property string phase: session ? session.phase : "idle"
    readonly property bool isRecording: phase === "recording"
    readonly property bool isPaused: session ? session.isPaused : false
    readonly property bool canShowLive: typeof showLive === "function"
    readonly property alias capsule: capsule

    readonly property string title: isRecording ? (isPaused ? qsTr("Paused") : qsTr("Recording"))
                                  : phase === "starting" ? qsTr("Cancel")
                                  : phase === "finishing" ? qsTr("Saving…") : qsTr("New Recording")
    readonly property string help: isRecording ? (canShowLive ? qsTr("Show the recording") : qsTr("Stop recording (Ctrl+R)"))
                                 : phase === "starting" ? qsTr("Cancel recording setup (Ctrl+R)")
                                 : phase === "finishing" ? qsTr("Saving the recording") : qsTr("Start recording (Ctrl+R)")

    function focusRecord() { capsule.forceActiveFocus(Qt.OtherFocusReason) }

    implicitWidth: 240
    implicitHeight: 40

    Row {
        id: stack
        anchors.fill: parent
        spacing: 8

        Pressable {
            id: capsule
            objectName: "capsule"
            width: stack.width - (root.isRecording ? 2 * (40 + stack.spacing) : 0)
            height: 40
            enabled: root.phase !== "finishing" && !(root.session && (root.session.isRemovingDownloadedModels
                                                                       || root.session.isImportingLibrary))
            Accessible.role: Accessible.Button
            Accessible.name: root.title
            Accessible.description: root.help
            Behavior on width {
                enabled: !root.reduceMotion
                SpringAnimation { spring: 2.4; damping: 0.35; epsilon: 0.25 }
            }

            onClicked: {
                if (root.isRecording && root.canShowLive)
                    root.showLive()
                else if (root.session)
                    root.session.toggleRecording()
            }

            Rectangle {
                objectName: "capsuleBackground"
                anchors.fill: parent
                radius: height / 2
                color: root.isRecording ? Theme.withOpacity(root.isPaused ? Theme.appAmber : Theme.appRed, 0.18)
                                        : Theme.withOpacity(Theme.primary, capsule.hovered ? 0.1 : 0.07)
                border.width: 1
                border.color: Theme.withOpacity(Theme.primary, 0.08)
                FocusRing { target: capsule; shown: root.showsFocusRing }
            }

            Item {
                anchors.fill: parent
                opacity: capsule.enabled ? 1 : 0.5
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    RecordLight {
                        objectName: "light"
                        width: 16
                        height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        phase: root.phase
                        isPaused: root.isPaused
                        isHovering: capsule.hovered
                        reduceMotion: root.reduceMotion
                    }
                    Text {
                        objectName: "title"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.title
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                }
            }
            HoverTip { target: capsule; text: root.help; shown: capsule.hovered }
        }

        Pressable {
            id: pauseButton
            objectName: "pauseButton"
            visible: root.isRecording
            width: 40
            height: 40
            enabled: !(root.session && root.session.isChangingPause)
            Accessible.name: root.isPaused ? qsTr("Resume Recording") : qsTr("Pause Recording")
            onClicked: if (root.session) root.session.togglePause()
            containmentMask: QtObject {
                function contains(point: point): bool {
                    var dx = point.x - 20, dy = point.y - 20
                    return dx * dx + dy * dy <= 400
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: Theme.withOpacity(Theme.primary, pauseButton.hovered ? 0.1 : 0.07)
                border.width: 1
                border.color: Theme.withOpacity(Theme.primary, 0.08)
                FocusRing { target: pauseButton; shown: root.showsFocusRing }
            }
            Item {
                anchors.fill: parent
                opacity: pauseButton.enabled ? 1 : 0.5
                Symbol {
                    objectName: "symbol"
                    anchors.centerIn: parent
                    width: 13
                    height: 13
                    pointSize: 13
                    name: root.isPaused ? "play.fill" : "pause.fill"
                    color: Theme.primary
                }
            }
            HoverTip {
                target: pauseButton
                text: root.isPaused ? qsTr("Resume recording (Ctrl+Alt+R)") : qsTr("Pause recording (Ctrl+Alt+R)")
                shown: pauseButton.hovered
            }
        }

        Pressable {
            id: stopButton
            objectName: "stopButton"
            visible: root.isRecording
            width: 40
            height: 40
            Accessible.name: qsTr("Stop Recording")
            // Stops only, so that a second click, or a press that arrives once the stop is saving or done,
            // starts no new recording as the toggle would.
            onClicked: if (root.session) root.session.stopRecording()
            containmentMask: QtObject {
                function contains(point: point): bool {
                    var dx = point.x - 20, dy = point.y - 20
                    return dx * dx + dy * dy <= 400
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: Theme.withOpacity(Theme.appCrimson, stopButton.hovered ? 0.95 : 0.85)
                FocusRing { target: stopButton; shown: root.showsFocusRing }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 3
                color: "white"
            }
            HoverTip { target: stopButton; text: qsTr("Stop recording (Ctrl+R)"); shown: stopButton.hovered }
        }
    }
}
