import QtQuick

// A stand-in for the General pane's LanguageSettings: its properties, settable, and a relaunch that is
// counted.
QtObject {
    property string language: ""
    property int languageRow: 0
    property ListModel languages: ListModel {
        ListElement { identifier: ""; name: "Match System"; divider: false }
        ListElement { identifier: ""; name: ""; divider: true }
        ListElement { identifier: "de"; name: "Deutsch"; divider: false }
        ListElement { identifier: "en"; name: "English"; divider: false }
    }
    property bool relaunchNeeded: false
    property string nextLanguageName: ""
    property bool canRelaunch: true
    property string relaunchHelp: ""
    property int relaunches: 0

    function appear() {}
    function relaunch() { ++relaunches }
}
