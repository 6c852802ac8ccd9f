import QtQuick
import Corvanel

// The recorded time without pauses, counting up once a second from the effective start and standing still
// while paused. Empty without a start, unless a fallback is given.
Text {
    id: root

    property date start
    property date pausedAt
    property string fallback: ""
    // "0:04:05" rather than "4:05" under an hour.
    property bool showsHours: false
    property real now: Date.now()

    readonly property bool hasStart: !isNaN(start.getTime())
    readonly property bool isPaused: !isNaN(pausedAt.getTime())

    function format(seconds) {
        var total = Math.max(0, Math.floor(seconds))
        var h = Math.floor(total / 3600)
        var m = Math.floor((total % 3600) / 60)
        var s = total % 60
        var ss = s < 10 ? "0" + s : "" + s
        if (h > 0 || showsHours)
            return h + ":" + (m < 10 ? "0" + m : m) + ":" + ss
        return m + ":" + ss
    }

    text: hasStart ? format(((isPaused ? pausedAt.getTime() : now) - start.getTime()) / 1000) : fallback

    Timer {
        interval: 1000
        repeat: true
        running: root.hasStart && !root.isPaused && root.visible
        onTriggered: root.now = Date.now()
    }
    onHasStartChanged: now = Date.now()
    onIsPausedChanged: now = Date.now()
}
