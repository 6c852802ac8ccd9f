import QtQuick
import Corvanel

// A stand-in for the panel's model: the same properties, settable, and actions that only count calls.
QtObject {
    property string phase: "idle"
    property bool isPaused: false
    property string statusLine: "Ready · Everything stays on this computer"
    property var recordingStart: undefined
    property var pausedAt: undefined
    property string captionsPill: ""
    property bool captionsPillIsWarning: false
    property bool isChangingPause: false
    property bool isRemovingDownloadedModels: false
    property bool isImportingLibrary: false
    property string errorMessage: ""
    property string errorRecoveryTitle: ""
    property var processingRows: []
    property var recentRows: []
    property bool showsAppIcon: true
    property var levelHistory: null
    property var floating: null

    property var calls: ({})
    property var openedMeetings: []

    function count(name) { var c = calls; c[name] = (c[name] || 0) + 1; calls = c }
    function timesCalled(name) { return calls[name] || 0 }

    function toggleRecording() { count("toggleRecording") }
    function stopRecording() { count("stopRecording") }
    function togglePause() { count("togglePause") }
    function dismissError() { count("dismissError"); errorMessage = ""; errorRecoveryTitle = "" }
    function openRecovery() { count("openRecovery"); errorMessage = ""; errorRecoveryTitle = "" }
    function openMeeting(id) { count("openMeeting"); openedMeetings = openedMeetings.concat([id]) }
    function showLive() { count("showLive") }
    function openLibrary() { count("openLibrary") }
    function openSettings() { count("openSettings") }
    function quit() { count("quit") }
}
