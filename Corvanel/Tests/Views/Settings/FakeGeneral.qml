import QtQuick

// A stand-in for the General pane's GeneralSettings and its NotificationSettings: the same properties,
// settable, and actions that count their calls.
QtObject {
    id: fake

    property bool opensAtLogin: false
    property string launchError: ""
    property bool showsMeetingAppIcons: true
    property var calls: []

    function setOpensAtLogin(on) { calls = calls.concat(["login " + on]); opensAtLogin = on }

    property QtObject notifications: QtObject {
        property bool notifies: true
        property string status: "authorized"
        readonly property bool shownOn: notifies && status === "authorized"
        readonly property bool showsDeniedNote: status === "denied"
        property bool canOpenSystemSettings: true

        function setNotifies(on) { fake.calls = fake.calls.concat(["notifies " + on]); notifies = on }
        function appear() { fake.calls = fake.calls.concat(["appear"]) }
        function openSystemSettings() { fake.calls = fake.calls.concat(["openSystemSettings"]) }
    }
}
