import QtQuick

// The yardstick of opening a meeting: the same paragraphs as plain Text rows (name, time and text), read
// from the JSON file named on the command line. Prints "rows" once a frame with rows is on screen, and quits.
Window {
    id: window
    width: 1080
    height: 720
    visible: true
    color: "white"

    property var rows: []
    property bool told: false

    Component.onCompleted: {
        var path = ""
        for (var index = 0; index < Qt.application.arguments.length; ++index)
            if (Qt.application.arguments[index].endsWith(".json"))
                path = Qt.application.arguments[index]
        var request = new XMLHttpRequest()
        request.open("GET", "file://" + path, false)
        request.send()
        rows = JSON.parse(request.responseText)
    }

    onFrameSwapped: {
        if (told || list.count === 0)
            return
        told = true
        console.log("rows")
        Qt.quit()
    }

    ListView {
        id: list
        x: 160
        width: 760
        height: parent.height
        topMargin: 24
        model: window.rows
        delegate: Column {
            required property var modelData
            width: list.width
            topPadding: 22
            spacing: 3
            Text { text: modelData.name; font.pixelSize: 13; font.weight: Font.DemiBold; color: "#0f8a86" }
            Text { text: modelData.time; font.pixelSize: 11; color: "#999999" }
            Text { width: list.width; text: modelData.text; wrapMode: Text.Wrap; font.pixelSize: 14; color: "#1d1d1f" }
        }
    }
}
