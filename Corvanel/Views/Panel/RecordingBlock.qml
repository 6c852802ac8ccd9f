import QtQuick
import Corvanel

// The panel's record area while recording: the elapsed time with the captions status, the compact
// meter, the record control and, when there is a floating-captions controller, its switch.
Column {
    id: root

    property var panel: null
    property bool showsFocusRing: false
    property bool reduceMotion: Motion.reduced
    readonly property alias recordControl: control

    readonly property bool isPaused: panel ? panel.isPaused : false
    readonly property var start: panel ? panel.recordingStart : undefined
    readonly property var pausedAt: panel ? panel.pausedAt : undefined
    readonly property bool hasStart: isValidDate(start)
    readonly property bool hasPause: isValidDate(pausedAt)
    property date now: new Date()
    // The timer stops at the pause; the effective start has moved by the time paused, so it goes on
    // from there on resume.
    readonly property real elapsed: hasStart ? Math.max(0, ((hasPause ? pausedAt : now).getTime() - start.getTime()) / 1000) : 0
    readonly property string captionsPill: panel && panel.captionsPill ? panel.captionsPill : ""

    function isValidDate(value) { return value instanceof Date && !isNaN(value.getTime()) }
    // Minutes and seconds, and hours once there are any: "4:05", "1:02:03".
    function elapsedText(seconds) {
        var whole = Math.max(0, Math.floor(seconds))
        var hours = Math.floor(whole / 3600), minutes = Math.floor(whole / 60) % 60, rest = whole % 60
        var two = function(n) { return (n < 10 ? "0" : "") + n }
        return hours > 0 ? hours + ":" + two(minutes) + ":" + two(rest) : minutes + ":" + two(rest)
    }

    spacing: 10

    Timer {
        interval: 250
        repeat: true
        running: root.visible && root.hasStart && !root.hasPause
        triggeredOnStart: true
        onTriggered: root.now = new Date()
    }

    Item {
        x: 2
        width: root.width - 4
        height: Math.ceil(Math.max(elapsed.visible ? elapsed.implicitHeight : 0, pill.visible ? pill.height : 0))
        Text {
            id: elapsed
            objectName: "elapsed"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasStart
            text: root.elapsedText(root.elapsed)
            font.pixelSize: 30
            font.weight: Font.Light
            color: root.isPaused ? Theme.secondary : Theme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        StatusPill {
            id: pill
            objectName: "captionsPill"
            // On whole pixels, so its text is drawn sharp.
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: parent.width - width
            y: Math.round((parent.height - height) / 2)
            visible: root.captionsPill !== ""
            title: root.captionsPill
            tint: root.panel && root.panel.captionsPillIsWarning ? Theme.appAmber : Theme.secondary
        }
    }

    CompactMeter {
        objectName: "meter"
        width: root.width
        history: root.panel ? root.panel.levelHistory : null
        opacity: root.isPaused ? 0.4 : 1
    }

    RecordControl {
        id: control
        objectName: "recordControl"
        width: root.width
        height: 40
        session: root.panel
        showLive: function() { if (root.panel) root.panel.showLive() }
        showsFocusRing: root.showsFocusRing
        reduceMotion: root.reduceMotion
    }

    FloatingCaptionsSwitch {
        objectName: "floatingSwitch"
        visible: root.panel && root.panel.floating ? true : false
        width: root.width
        floating: root.panel ? root.panel.floating : null
        showsFocusRing: root.showsFocusRing
        reduceMotion: root.reduceMotion
    }
}
