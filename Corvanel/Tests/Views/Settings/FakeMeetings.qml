import QtQuick

// A stand-in for the Meetings pane's MeetingSettings.
QtObject {
    property bool offersToRecord: true
    property bool offersToStop: true
    property bool playsPromptSound: true
    property bool showsFloatingCaptions: true
}
