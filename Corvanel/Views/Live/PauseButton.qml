import QtQuick
import Corvanel

// Pause or Resume for the recording in progress. Whether a press pauses or resumes is decided by the
// controller when the task runs, not by the label that was pressed. Disabled while a pause or resume is
// under way, so a second press cannot start another. The shortcut in the help text belongs to the
// application's menu command; the button has none of its own.
DetailButton {
    id: root

    // The header's model: `isPaused`, `isChangingPause`, `togglePause()`.
    property var session: null

    readonly property bool isPaused: session ? session.isPaused : false

    text: isPaused ? qsTr("Resume") : qsTr("Pause")
    symbol: isPaused ? "play.fill" : "pause.fill"
    size: "large"
    headline: true
    labelPadding: 8
    implicitHeight: controlHeight + 6
    enabled: !(session && session.isChangingPause)
    focusPolicy: Qt.TabFocus

    onClicked: if (session) session.togglePause()
    // Qt 6.4's buttons take no assistive press of their own.
    Accessible.onPressAction: if (enabled) clicked()

    HoverTip {
        target: root
        text: root.isPaused ? qsTr("Resume recording (Ctrl+Alt+R)") : qsTr("Pause recording (Ctrl+Alt+R)")
        shown: root.hovered
    }
}
