import QtQuick
import Corvanel

// The header model's state, with a record of what the header asked of it.
QtObject {
    property bool hasRecording: true
    property bool isPaused: false
    property bool isChangingPause: false
    property date recordingStart: new Date(Date.now() - 754000)
    property date pausedAt: new Date(NaN)
    property string captionsPillTitle: "Live captions"
    property string captionsPillSymbol: "captions.bubble"
    property bool captionsPillWarns: false
    property string captionsPillHelp: "Live captions follow whatever language is spoken, as the final transcript does."
    property string namingPillTitle: ""
    property string namingPillSymbol: ""
    property bool namingPillWarns: false
    property string namingPillHelp: ""
    property bool namingPillAsks: false
    property bool hasMeeting: true
    property string meetingTitle: "Design review"
    property string mutedMeetingApp: ""
    property string muteUnseenMeetingApp: ""
    property bool showsCaptionsNote: true
    property bool understandsLiveCaptions: false
    property var levelHistory: null

    property var onScreenCalls: []
    property var commits: []
    property int pauseToggles: 0
    property int stops: 0
    property int namingAsks: 0

    function setPageOnScreen(onScreen) { onScreenCalls = onScreenCalls.concat([onScreen]) }
    // As the real model answers: the stored title for an empty text, else the text as typed.
    function commitTitle(text) {
        commits = commits.concat([text])
        return text.trim() === "" ? meetingTitle : text
    }
    function togglePause() { ++pauseToggles }
    function stop() { ++stops }
    function askToNamePeople() { ++namingAsks }
}
