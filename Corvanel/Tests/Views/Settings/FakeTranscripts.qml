import QtQuick

// A stand-in for the Transcripts pane's TranscriptSettings: the size, and a list that the actions leave
// alone, as the real one waits for the library.
QtObject {
    property real textSize: 14.5
    readonly property real smallestTextSize: 12
    readonly property real largestTextSize: 22
    property ListModel vocabulary: ListModel {}
    property var calls: []

    function appear() {}
    function disappear() {}
    function canAdd(draft) { return draft.replace(/[,;\s]/g, "") !== "" }
    function add(draft) { calls = calls.concat(["add " + draft]); return canAdd(draft) }
    function remove(text) { calls = calls.concat(["remove " + text]) }
}
