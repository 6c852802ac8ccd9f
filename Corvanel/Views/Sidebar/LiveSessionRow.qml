import QtQuick
import Corvanel

// The row of the recording in progress: a spinner with "Getting ready…" while it starts and "Saving…"
// while it is saved; while it records, the level ring, "Recording" or "Paused" with the time recorded
// (hours shown, standing still while paused) and the meeting's title once the library holds it.
//
// `session` is anything with `phase` ("idle", "starting", "recording", "finishing"), `isPaused`,
// `recordingStart` (the start moved later by the time spent paused: a date, invalid or undefined when not
// recording), `pausedAt` (a date, invalid or undefined), `liveTitle` (empty when none) and `levelHistory`.
Item {
    id: root

    property var session: null
    property bool isSelected: false
    property bool reduceMotion: Motion.reduced
    signal activated()

    readonly property string phase: session ? session.phase : "idle"
    readonly property bool isPaused: session ? session.isPaused === true : false
    readonly property string liveTitle: session && session.liveTitle ? session.liveTitle : ""
    readonly property bool hasStart: valid(session ? session.recordingStart : undefined)
    // The clock the timer reads while it runs; updated once a second.
    property real now: Date.now()
    readonly property real elapsed: {
        if (!hasStart)
            return 0
        var pausedAt = session.pausedAt
        var end = valid(pausedAt) ? pausedAt.getTime() : now
        return Math.max(0, (end - session.recordingStart.getTime()) / 1000)
    }
    readonly property string timerText: clockText(elapsed)
    readonly property string statusText: isPaused ? qsTr("Paused") : qsTr("Recording")
    readonly property color timerColor: isSelected ? Theme.secondary : isPaused ? Theme.appAmber : Theme.appRed

    function valid(date) { return date !== undefined && date !== null && !isNaN(date.getTime()) }
    // "0:05:12": hours, minutes and seconds, as a running timer reads.
    function clockText(seconds) {
        var whole = Math.floor(seconds)
        var h = Math.floor(whole / 3600), m = Math.floor(whole % 3600 / 60), s = whole % 60
        return h + ":" + (m < 10 ? "0" : "") + m + ":" + (s < 10 ? "0" : "") + s
    }

    visible: phase !== "idle"
    implicitWidth: 240
    implicitHeight: (phase === "recording" ? Math.max(26, lines.implicitHeight) : Math.max(24, busyText.implicitHeight)) + 10
    Accessible.role: Accessible.ListItem
    Accessible.name: phase === "starting" ? qsTr("Getting ready…")
                   : phase === "finishing" ? qsTr("Saving…")
                   : [statusText, hasStart ? timerText : "", liveTitle].filter(function(t) { return t !== "" }).join(", ")
    Accessible.selected: isSelected

    // The list, while it holds the keys with this row current: the ring shows that Return and the
    // arrows act here.
    property Item focusHolder: null
    FocusRing {
        target: root.focusHolder
        shown: true
        anchors.margins: 1
        radius: 6
    }

    Timer {
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: root.phase === "recording" && root.hasStart && !root.valid(root.session.pausedAt)
        onTriggered: root.now = Date.now()
    }

    Row {
        objectName: "busy"
        visible: root.phase === "starting" || root.phase === "finishing"
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Item {
            width: 24
            height: 16
            CorvanelRing {
                objectName: "spinner"
                width: 16
                height: 16
                anchors.centerIn: parent
                progress: undefined
                spins: true
                bars: "hidden"
                light: "off"
                thickness: 0.14
                reduceMotion: root.reduceMotion
            }
        }
        Text {
            id: busyText
            objectName: "busyText"
            text: root.phase === "starting" ? qsTr("Getting ready…") : qsTr("Saving…")
            font.pixelSize: Theme.bodySize
            font.weight: Font.Medium
            color: Theme.primary
            Accessible.ignored: true
        }
    }

    Row {
        objectName: "recording"
        visible: root.phase === "recording"
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        LiveCorvanelRing {
            objectName: "ring"
            width: 26
            height: 26
            anchors.verticalCenter: parent.verticalCenter
            history: root.session && root.session.levelHistory ? root.session.levelHistory : null
            isPaused: root.isPaused
            thickness: 0.08
            reduceMotion: root.reduceMotion
        }
        Column {
            id: lines
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, root.width - 26 - 10 - 4)
            spacing: 1
            Row {
                spacing: 6
                Text {
                    objectName: "status"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.statusText
                    font.pixelSize: Theme.bodySize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "timer"
                    visible: root.hasStart
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.timerText
                    font.pixelSize: 12
                    font.family: "monospace"
                    color: root.timerColor
                    Accessible.ignored: true
                }
            }
            Text {
                objectName: "liveTitle"
                visible: root.liveTitle !== ""
                width: lines.width
                text: root.liveTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.subheadlineSize
                color: Theme.secondary
                Accessible.ignored: true
            }
        }
    }
}
