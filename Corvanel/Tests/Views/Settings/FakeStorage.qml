import QtQuick

// A stand-in for the Storage pane's StorageSettings: the same properties, settable, and actions that
// count their calls. The bar's widths follow the same rule as the real object's.
QtObject {
    id: fake

    property bool hasSnapshot: false
    property bool isLoading: true
    property real meetingBytes: 0
    property real modelBytes: 0
    property string totalText: ""
    property string availableText: ""
    property string meetingsText: ""
    property string modelsText: ""
    property string modelButton: "download"
    property bool modelButtonEnabled: true
    property bool downloading: false
    property real downloadFraction: -1
    property string downloadCaption: ""
    property bool removingModels: false
    property bool canChooseLibrary: true
    property bool isReviewingImport: false
    property bool importing: false
    property bool cancellingImport: false
    property real importFraction: -1
    property string importCaption: ""
    property string notice: ""
    property string errorTitle: "Storage Unavailable"
    property string error: ""
    property bool confirmingModelRemoval: false
    property bool hasImportPreview: false
    property string importTitle: "Import meetings?"
    property string importSummary: ""
    property ListModel importedMeetings: ListModel {}
    property ListModel presentMeetings: ListModel {}
    property ListModel skippedFolders: ListModel {}

    property var calls: []
    function record(call) { calls = calls.concat([call]) }

    function barWidths(width) {
        var total = meetingBytes + modelBytes <= 1 ? 1 : meetingBytes + modelBytes
        return [Math.max(meetingBytes > 0 ? 6 : 0, meetingBytes * (width - 2) / total),
                Math.max(modelBytes > 0 ? 6 : 0, modelBytes * (width - 2) / total)]
    }
    function appear() { record("appear") }
    function disappear() { record("disappear") }
    function pressModelButton() { record("modelButton " + modelButton) }
    function removeModels() { record("removeModels"); confirmingModelRemoval = false }
    function revealLibrary() { record("revealLibrary") }
    function chooseLibrary() { record("chooseLibrary") }
    function confirmImport() { record("confirmImport"); hasImportPreview = false }
    function dismissImport() { record("dismissImport"); hasImportPreview = false }
    function stopImport() { record("stopImport") }
    function clearError() { record("clearError"); error = "" }
}
