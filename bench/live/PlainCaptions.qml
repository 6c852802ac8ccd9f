import QtQuick

// The yardstick of the live transcript: the same lines appended to a ListModel and shown as plain Text rows
// (name and text) in a ListView that keeps its end in view. The call's first part is appended at once; the
// writes of its last stretch are made at their own times: a line's words so far, 5 times a second, as a
// row that is appended and then changed, and at last the finished line.
//
// A write counts as shown when the first frame synchronised after it (afterAnimating comes on this thread
// just before a frame's synchronisation) is swapped: the same rule as the benchmark's own side.
// Prints "stretch" as the stretch starts and "end" after its last write (the harness reads this process's
// processor times at both), then "writes <n> shown <n> p50 <ms> p95 <ms> frames <n>" and
// "latencies <ms>,<ms>,…", and quits.
// The lines come from the JSON file named on the command line.
Window {
    id: window
    width: 900
    height: 800
    visible: true
    color: "white"

    property var writes: []
    property int next: 0
    property double startedAt: 0
    property bool measuring: false
    property var writtenAt: []
    property var latencies: []
    property int inFrame: 0
    property int reported: 0
    property int frames: 0

    function load() {
        var path = ""
        for (var index = 0; index < Qt.application.arguments.length; ++index)
            if (Qt.application.arguments[index].endsWith(".json"))
                path = Qt.application.arguments[index]
        var request = new XMLHttpRequest()
        request.open("GET", "file://" + path, false)
        request.send()
        var call = JSON.parse(request.responseText)
        lines.append(call.first)
        writes = call.writes
    }

    function percentile(values, fraction) {
        var sorted = values.slice().sort(function(a, b) { return a - b })
        return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))] : 0
    }

    function schedule() {
        if (next >= writes.length) {
            finish()
            return
        }
        clock.interval = Math.max(0, startedAt + writes[next].at * 1000 - Date.now())
        clock.start()
    }

    function play() {
        while (next < writes.length && startedAt + writes[next].at * 1000 <= Date.now()) {
            var write = writes[next]
            if (write.row === lines.count)
                lines.append({name: write.name, text: write.text})
            else
                lines.setProperty(write.row, "text", write.text)
            writtenAt.push(Date.now())
            ++next
        }
        Qt.callLater(list.positionViewAtEnd)
        schedule()
    }

    function finish() {
        console.log("end")
        // The last writes' frames.
        summary.start()
    }

    Component.onCompleted: {
        load()
        Qt.callLater(list.positionViewAtEnd)
        settle.start()
    }

    onAfterAnimating: inFrame = writtenAt.length

    onFrameSwapped: {
        if (!measuring)
            return
        ++frames
        var now = Date.now()
        for (var index = reported; index < inFrame; ++index)
            latencies.push(now - writtenAt[index])
        reported = Math.max(reported, inFrame)
    }

    Timer {
        id: settle
        interval: 2000
        onTriggered: {
            console.log("stretch")
            window.startedAt = Date.now()
            window.measuring = true
            window.schedule()
        }
    }

    Timer {
        id: clock
        onTriggered: window.play()
    }

    Timer {
        id: summary
        interval: 1000
        onTriggered: {
            window.measuring = false
            console.log("writes " + window.writtenAt.length + " shown " + window.latencies.length + " p50 "
                        + window.percentile(window.latencies, 0.5) + " p95 " + window.percentile(window.latencies, 0.95)
                        + " frames " + window.frames)
            console.log("latencies " + window.latencies.join(","))
            Qt.quit()
        }
    }

    ListModel { id: lines }

    ListView {
        id: list
        x: 70
        width: 760
        height: parent.height
        topMargin: 12
        bottomMargin: 24
        model: lines
        delegate: Column {
            required property string name
            required property string text
            width: list.width
            topPadding: 22
            bottomPadding: 2
            spacing: 3
            Text { text: parent.name; font.pixelSize: 13; font.weight: Font.DemiBold; color: "#0f8a86" }
            Text { width: list.width; text: parent.text; wrapMode: Text.Wrap; font.pixelSize: 14; color: "#1d1d1f" }
        }
    }
}
