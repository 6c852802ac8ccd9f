import QtQuick

// A stand-in for Updates: the package manager's by default (no checks of our own), or an updater that
// checks, as the test sets.
QtObject {
    property bool offersChecks: false
    property bool canCheck: false
    property bool checksAutomatically: false
    readonly property string settingsNote: offersChecks
        ? "Corvanel looks for a new version once a day and installs it the next time it quits."
        : "Corvanel is updated with the rest of your system, through your distribution’s package manager."
    property int checks: 0
    function checkForUpdates() { ++checks }
}
