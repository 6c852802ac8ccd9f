import QtQuick

// A stand-in for the Speakers pane's SpeakerSettings: the mode as chosen by hand, and two remembered
// people, the user among them, with the roles and calls the pane's rows use.
QtObject {
    property string identification: "meetingApp"
    property bool leavesOutMutedMicrophone: true
    property bool sandboxed: false
    property string websiteURL: ""
    readonly property string accessibilityPaneName: "the accessibility bus"
    readonly property bool meetingAppSelected: identification === "meetingApp"
    readonly property bool voiceSelected: !meetingAppSelected
    readonly property bool showsMutedMicrophone: meetingAppSelected
    property string modeFooter: "allowed"
    property ListModel people: ListModel {
        // The real model's own members beside its rows.
        readonly property bool anyHasSamples: true
        signal suggestionsLoaded(string voiceID, var suggestions)
        function forget(voiceID) {}
        function forgetAll() {}
        function rename(voiceID, name) {}
        function loadSuggestions(voiceID) {}

        ListElement {
            voiceID: "you"; name: "You"; shownName: "You"; isYou: true; renameText: "";
            meetingCount: 12; namedBy: ""; hasSamples: true
        }
        ListElement {
            voiceID: "ann"; name: "Ann"; shownName: "Ann"; isYou: false; renameText: "Ann";
            meetingCount: 1; namedBy: "Zoom"; hasSamples: true
        }
    }

    function appear() {}
    function disappear() {}
    function startGuide() {}
}
