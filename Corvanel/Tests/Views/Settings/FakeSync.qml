import QtQuick

// A stand-in for the Sync pane's SyncSettings: the same properties, settable, and actions that count
// their calls. Whether a text can be a recovery key is the application's own rule, through the fixtures.
QtObject {
    id: fake

    property bool isAvailable: true
    property bool switchOn: false
    property bool switchEnabled: true
    property string statusLine: "Off. Meetings stay on this computer."
    property string lastError: ""
    property var problems: []
    property string actions: ""
    property string recoveryKey: ""
    property string keyFileError: ""
    property QtObject server: QtObject {
        property string host: ""
        property string port: "5432"
        property string database: ""
        property string role: ""
        property string caFile: ""
        property bool hasPassword: false
        property bool passwordEdited: false
        property bool canSave: false
        property string error: ""
        property string notice: ""
        property int reloads: 0
        function reload() { reloads += 1 }
        function save(password) { fake.record("save " + password) }
        function chooseCAFile() { fake.record("chooseCAFile") }
    }
    signal recoveryKeyEntered(bool unlocked)

    property var calls: []
    function record(call) { calls = calls.concat([call]) }

    function setSyncOn(on) { record("setSyncOn " + on) }
    function retryStorage() { record("retryStorage") }
    function recoveryKeyDone() { record("recoveryKeyDone"); recoveryKey = "" }
    function copyRecoveryKey() { record("copyRecoveryKey") }
    function saveRecoveryKey() { record("saveRecoveryKey") }
    function isRecoveryKey(text) { return fixtures.isRecoveryKey(text) }
    function enterRecoveryKey(text) { record("enterRecoveryKey " + text) }
}
