import QtQuick

// The yardstick of the reader's scrolling: the same paragraphs as plain Text rows (name, time and text),
// scrolled top to bottom by the same step a frame. Prints "frames <count> p95 <ms> p50 <ms>" and quits.
// The paragraphs come from the JSON file named on the command line.
Window {
    id: window
    width: 900
    height: 800
    visible: true
    color: "white"

    property var rows: []
    property var frames: []
    property double last: 0
    property int settling: 10
    // Flipped every frame so that the next frame comes while nothing else moves.
    property bool tick: false
    readonly property real step: 90

    function load() {
        var path = ""
        for (var index = 0; index < Qt.application.arguments.length; ++index)
            if (Qt.application.arguments[index].endsWith(".json"))
                path = Qt.application.arguments[index]
        var request = new XMLHttpRequest()
        request.open("GET", "file://" + path, false)
        request.send()
        rows = JSON.parse(request.responseText)
    }

    function percentile(values, fraction) {
        var sorted = values.slice().sort(function(a, b) { return a - b })
        return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))]
    }

    Component.onCompleted: load()

    onFrameSwapped: {
        var now = Date.now()
        if (settling > 0) {
            --settling
        } else {
            if (last > 0)
                frames.push(now - last)
            var end = list.contentHeight + list.originY - list.height
            if (list.contentY >= end - 0.5) {
                console.log("frames " + frames.length + " p95 " + percentile(frames, 0.95) + " p50 " + percentile(frames, 0.5))
                Qt.quit()
                return
            }
            list.contentY = Math.min(end, list.contentY + step)
        }
        last = now
        tick = !tick
    }

    Rectangle { width: 1; height: 1; color: window.tick ? "#fefefe" : "#fdfdfd" }

    ListView {
        id: list
        x: 44
        width: 760
        height: parent.height
        topMargin: 24
        bottomMargin: 96
        model: window.rows
        delegate: Column {
            required property var modelData
            width: list.width
            topPadding: 22
            bottomPadding: 2
            spacing: 3
            Text { text: modelData.name; font.pixelSize: 13; font.weight: Font.DemiBold; color: "#0f8a86" }
            Text { text: modelData.time; font.pixelSize: 11; color: "#999999" }
            Text { width: list.width; text: modelData.text; wrapMode: Text.Wrap; font.pixelSize: 14; color: "#1d1d1f" }
        }
    }
}
