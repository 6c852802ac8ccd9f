import QtQuick
import Corvanel

// Who speaks at the playhead, or under the pointer while it hovers over the timeline: the time, then the
// speaker's name in their colour. Screen readers skip it; the timeline's slider says the time.
Row {
    id: root

    property PlayerBarModel model: null
    property var hoverTime: undefined

    readonly property real time: hoverTime !== undefined ? hoverTime
                                 : (model && model.playback ? model.playback.currentTime : 0)
    readonly property var speaker: model && model.hasPresentation ? model.speakerAt(time) : ({})

    spacing: 8
    Accessible.ignored: true

    Text {
        objectName: "time"
        width: Math.max(38, implicitWidth)
        anchors.verticalCenter: parent.verticalCenter
        text: root.model ? root.model.timestamp(root.time) : "00:00"
        font.pixelSize: 12
        font.family: "monospace"
        color: root.hoverTime !== undefined ? Theme.primary : Theme.secondary
    }

    Item {
        width: 92
        height: name.implicitHeight
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: name
            objectName: "name"
            width: parent.width
            text: root.speaker.name || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.captionSize + 1
            font.weight: Font.DemiBold
            color: Theme.speakerColor(root.speaker.colorIndex)
            // A new speaker's name fades in.
            property string shownID: root.speaker.id || ""
            onShownIDChanged: { opacity = 0; fadeIn.restart() }
            NumberAnimation { id: fadeIn; target: name; property: "opacity"; to: 1; duration: 120; easing.type: Easing.OutQuad }
        }
    }
}
