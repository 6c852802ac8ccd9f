import QtQuick
import QtQuick.Controls
import Corvanel

// The page of one meeting, until its full page exists: its title and its transcript's paragraphs, with
// the find bar. A find request is applied once; leaving hands the reading place back to the column.
Item {
    id: page

    // The column's controller: the meeting's source, and where the place left goes.
    required property var session
    // Fixed for the page's life: another meeting is another page.
    required property string meetingID
    property var findRequest: null

    MeetingPageStandIn {
        id: reader
        objectName: "reader"
        detail: page.session
        meetingID: page.meetingID
    }

    onFindRequestChanged: reader.apply(findRequest)
    Component.onCompleted: reader.apply(findRequest)
    Component.onDestruction: if (page.session) page.session.rememberPlace(page.meetingID, reader.place())

    Text {
        id: heading
        objectName: "heading"
        x: 28
        y: 24
        width: page.width - 56
        text: reader.title
        elide: Text.ElideRight
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: Theme.primary
    }

    SelectionKeeper { selection: reader.selection }

    FindBar {
        id: bar
        objectName: "findBar"
        find: reader.find
        visible: reader.find.isPresented
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: 18
        width: Math.min(420, page.width - 40)
    }

    ListView {
        id: lines
        objectName: "paragraphs"
        anchors.fill: parent
        anchors.topMargin: 72
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        clip: true
        spacing: 14
        model: reader.paragraphs
        currentIndex: reader.selectedParagraph
        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
        delegate: Rectangle {
            required property var modelData
            required property int index
            width: lines.width
            height: paragraph.implicitHeight + 8
            radius: 6
            color: index === reader.selectedParagraph ? Theme.withOpacity(Theme.appAmber, 0.18) : "transparent"
            Column {
                id: paragraph
                x: 6
                y: 4
                width: parent.width - 12
                spacing: 2
                Text {
                    text: modelData.name
                    font.pixelSize: Theme.calloutSize
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
                // Plain text with the find's marks, selectable across paragraphs.
                ParagraphText {
                    objectName: "paragraphText"
                    width: parent.width
                    availableWidth: parent.width
                    textSize: reader.textSize
                    paragraph: index
                    selection: reader.selection
                    text: reader.attributedText(index, Theme.primary, reader.find.foundQuery, reader.find.selected)
                }
            }
        }
    }
}
