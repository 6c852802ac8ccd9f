import QtQuick
import QtQuick.Controls
import Corvanel

// The reading view of one meeting's transcript: the header and the banner the page gives, then the
// paragraph rows (or the empty state) in a column at most 760 points wide, centred; the find bar above
// them while find is open and "Follow Along" at the bottom while playback runs unfollowed. The rules (what
// each row is given, play links, following playback, the reading place) live in its model; this view
// lays out, scrolls when the model asks and reports its scrolling back.
Item {
    id: root

    // The meeting page's reader model (a MeetingReader): the presentation, the player and the find.
    property var reader: null
    // The player, when there is no reader model (it comes from the reader model otherwise).
    property var playback: null
    // Written as the view scrolls, read by the page (a ReadingPlace).
    property var readingPlace: null
    property real textSize: 14.5
    property bool isSeekable: false
    property bool canRenameSpeakers: false
    property bool isRoomRecording: false
    // A text, or undefined.
    property var yourName: undefined
    // The page's handlers (functions, or undefined): (speakerKey, name), (speakerKey), (line ids, name),
    // (speakerKey) → [names].
    property var renameHandler: undefined
    property var notYouHandler: undefined
    property var correctHandler: undefined
    property var suggestionsHandler: undefined
    // Shown at the top of the scrolling content, then the banner.
    property Component header: null
    property Component banner: null
    property bool increasedContrast: false
    // Springs and fades happen at once when the desktop asks for less motion.
    property bool reduceMotion: Motion.reduced
    // What lies under the reader, which the scroll edges fade the rows into.
    property color edgeColor: Theme.appCanvas

    // How far the rows are in focus mode (0 to 1), following `isFocusing` on the shared quick spring.
    property real focusBlend: readerModel.isFocusing ? 1 : 0
    readonly property bool focusChanging: focusSpring.running
    Behavior on focusBlend {
        enabled: !root.reduceMotion
        SpringAnimation {
            id: focusSpring
            spring: Theme.appQuickSpring.spring
            damping: Theme.appQuickSpring.damping
            epsilon: 0.002
        }
    }

    readonly property alias model: readerModel
    readonly property bool isCompact: width < 620
    readonly property real inset: isCompact ? 24 : 44
    readonly property real columnWidth: Math.max(0, Math.min(760, width - 2 * inset))
    readonly property real columnX: (width - columnWidth) / 2
    readonly property var find: readerModel.find

    TranscriptReaderModel {
        id: readerModel
        reader: root.reader
        playback: root.reader ? root.reader.playback : root.playback
        readingPlace: root.readingPlace
        canRenameSpeakers: root.canRenameSpeakers
        isRoomRecording: root.isRoomRecording
        yourName: root.yourName
        renameHandler: root.renameHandler
        notYouHandler: root.notYouHandler
        correctHandler: root.correctHandler
        suggestionsHandler: root.suggestionsHandler
        increasedContrast: root.increasedContrast
        reduceMotion: root.reduceMotion
    }

    Component.onCompleted: readerModel.shown()

    SelectionKeeper { selection: readerModel.selection }

    ListView {
        id: list
        objectName: "paragraphs"
        // The find bar takes its own room above the rows rather than covering the title; the room
        // follows the bar as it slides in and out.
        anchors.fill: parent
        anchors.topMargin: findBar.visible ? Math.max(0, findBar.y + findBar.height + 6) : 0
        topMargin: 24
        bottomMargin: 96
        spacing: 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: false
        model: readerModel.paragraphs
        ScrollBar.vertical: ScrollBar {
            objectName: "scrollBar"
            onPressedChanged: if (pressed) list.keepsTop = false
        }

        // The page opens at its top with the whole header in sight, however the header grows as it fills
        // in (a title that wraps, speakers that arrive): the list would otherwise keep its first offset and
        // leave the title above the edge. A scroll of the user's or a place asked for ends it.
        property bool keepsTop: true
        onMovementStarted: keepsTop = false
        function holdTop() {
            if (keepsTop && !springing.running)
                contentY = originY - topMargin
        }

        // The phase as following tells the user's scrolls from its own.
        readonly property int phase: springing.running ? 4 : dragging ? 2 : flicking ? 3 : 0
        onPhaseChanged: readerModel.scrollPhaseChanged(phase)
        onContentYChanged: geometryMoved()
        onContentHeightChanged: geometryMoved()
        onHeightChanged: geometryMoved()
        onOriginYChanged: geometryMoved()

        property string shownIDs: ""
        function geometryMoved() {
            readerModel.scrollGeometryChanged(contentHeight, height, contentY - originY, topMargin, 0, bottomMargin, 0)
            Qt.callLater(reportVisible)
        }
        // The rows at least half on screen.
        function reportVisible() {
            var top = contentY, bottom = contentY + height
            var start = indexAt(root.columnX + 1, top)
            var ids = []
            var first = -1
            for (var index = Math.max(start, 0); index < count; ++index) {
                var item = itemAtIndex(index)
                if (!item || item.y >= bottom)
                    break
                if (item.height <= 0)
                    continue
                var seen = Math.min(item.y + item.height, bottom) - Math.max(item.y, top)
                if (seen >= item.height / 2) {
                    ids.push(item.paragraphID)
                    if (first < 0)
                        first = item.paragraphIndex
                }
            }
            if (readerModel.selection && first >= 0)
                readerModel.selection.firstShown = first
            var joined = ids.join(",")
            if (joined !== shownIDs) {
                shownIDs = joined
                readerModel.visibleParagraphsChanged(ids)
            }
        }
        // The row whose text took the keys comes into view whole (or its top, when it is taller).
        function reveal(index) {
            var item = itemAtIndex(index)
            if (!item)
                return
            keepsTop = false
            springing.stop()
            var top = item.y, bottom = item.y + item.height
            if (top < contentY || bottom - top > height)
                contentY = clamped(top)
            else if (bottom > contentY + height)
                contentY = clamped(bottom - height)
        }
        // The caret goes on into the paragraph after or before, at its start or its end.
        function moveCaret(from, direction) {
            var index = from + direction
            if (index < 0 || index >= count)
                return
            positionViewAtIndex(index, ListView.Contain)
            var item = itemAtIndex(index)
            if (item)
                item.takeCaret(direction < 0)
        }
        // The offset that brings the point at `anchorY` of row `index` to the same fraction of the view.
        function anchoredY(index, anchorY) {
            var item = itemAtIndex(index)
            if (!item) {
                var kept = contentY
                positionViewAtIndex(index, ListView.Beginning)
                item = itemAtIndex(index)
                var found = item ? item.y : kept
                var height = item ? item.height : 0
                contentY = kept
                return clamped(found + anchorY * height - anchorY * list.height)
            }
            return clamped(item.y + anchorY * item.height - anchorY * list.height)
        }
        function clamped(y) {
            var least = originY - topMargin
            var most = Math.max(least, originY + contentHeight + bottomMargin - height)
            return Math.min(Math.max(y, least), most)
        }

        SpringAnimation {
            id: springing
            target: list
            property: "contentY"
            epsilon: 0.25
        }

        header: Item {
            width: list.width
            height: headerColumn.height
            onHeightChanged: list.holdTop()
            Column {
                id: headerColumn
                x: root.columnX
                width: root.columnWidth
                Loader {
                    objectName: "header"
                    width: parent.width
                    sourceComponent: root.header
                }
                Item { width: 1; height: root.header ? 16 : 0 }
                Loader {
                    objectName: "banner"
                    width: parent.width
                    sourceComponent: root.banner
                }
                Item { width: 1; height: root.banner ? 8 : 0 }
                // A recording without speech.
                Item {
                    objectName: "emptyState"
                    visible: readerModel.isEmpty
                    width: parent.width
                    height: visible ? Math.max(260, emptyColumn.implicitHeight) : 0
                    Column {
                        id: emptyColumn
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        spacing: 8
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "waveform.slash"
                            pointSize: 34
                            color: Theme.secondary
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: qsTr("No speech in this recording")
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: Theme.primary
                            wrapMode: Text.Wrap
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: qsTr("Corvanel didn’t hear anyone speaking. The audio is still saved.")
                            font.pixelSize: Theme.bodySize
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        delegate: ParagraphRow {
            x: root.columnX
            width: root.columnWidth
            reader: readerModel
            textSize: root.textSize
            isCompact: root.isCompact
            isSeekable: root.isSeekable
            isFocusing: readerModel.isFocusing
            focusBlend: root.focusBlend
            focusChanging: root.focusChanging
            animatesText: readerModel.animatesCurrentChange
            onLinkActivated: function(link) { readerModel.playFrom(link) }
            onCaretLeaves: function(direction) { list.moveCaret(paragraphIndex, direction) }
            onFocusedByKeys: list.reveal(paragraphIndex)
        }
    }

    // The scroll view's edges while rows lie beyond them: soft at the top, where the rows fade into what
    // lies under the reader over 32 points, and hard at the bottom, a nearly opaque band with a definite
    // edge and a hairline.
    Rectangle {
        id: topEdge
        objectName: "topEdge"
        // From the offsets: a ListView with a header and margins does not report its beginning.
        readonly property bool shows: list.contentY > list.originY - list.topMargin + 0.5
        width: list.width
        height: 32
        opacity: shows ? 1 : 0
        visible: opacity > 0
        gradient: Gradient {
            GradientStop { position: 0; color: root.edgeColor }
            GradientStop { position: 0.35; color: Theme.withOpacity(root.edgeColor, 0.75) }
            GradientStop { position: 1; color: Theme.withOpacity(root.edgeColor, 0) }
        }
        Behavior on opacity {
            enabled: !root.reduceMotion
            NumberAnimation { duration: 150 }
        }
    }
    Rectangle {
        id: bottomEdge
        objectName: "bottomEdge"
        readonly property bool shows: list.contentY + list.height < list.originY + list.contentHeight + list.bottomMargin - 0.5
        y: list.height - height
        width: list.width
        height: 14
        color: Theme.withOpacity(root.edgeColor, 0.94)
        opacity: shows ? 1 : 0
        visible: opacity > 0
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.withOpacity(Theme.primary, 0.1)
        }
        Behavior on opacity {
            enabled: !root.reduceMotion
            NumberAnimation { duration: 150 }
        }
    }

    Connections {
        target: readerModel
        function onJumpRequested(index, anchorX, anchorY) {
            list.keepsTop = false
            springing.stop()
            list.contentY = list.anchoredY(index, anchorY)
        }
        function onSpringRequested(index, response, anchorX, anchorY) {
            list.keepsTop = false
            var target = list.anchoredY(index, anchorY)
            var spring = readerModel.spring(response)
            springing.stop()
            springing.spring = spring.spring
            springing.damping = spring.damping
            springing.to = target
            springing.start()
        }
    }

    // Find within the transcript, while it is open.
    FindBar {
        id: findBar
        objectName: "findBar"
        find: readerModel.find
        readonly property bool shows: readerModel.find !== null && readerModel.find.isPresented
        x: (root.width - width) / 2
        y: shows ? 6 : -height
        width: Math.min(implicitWidth, root.width - 48)
        opacity: shows ? 1 : 0
        visible: opacity > 0
        Behavior on y {
            enabled: !root.reduceMotion
            SpringAnimation { spring: Theme.formSpring.spring; damping: Theme.formSpring.damping; epsilon: 0.25 }
        }
        Behavior on opacity {
            enabled: !root.reduceMotion
            NumberAnimation { duration: 200 }
        }
    }

    // Back to following playback, after the user scrolled away while it plays.
    AbstractButton {
        id: followAlong
        objectName: "followAlong"
        readonly property bool shows: readerModel.showsFollowAlong
        x: (root.width - width) / 2
        y: shows ? root.height - height - 12 : root.height
        opacity: shows ? 1 : 0
        visible: opacity > 0
        enabled: shows
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        leftPadding: 6 + 10
        rightPadding: 6 + 10
        topPadding: 7
        bottomPadding: 7
        Behavior on y {
            enabled: !root.reduceMotion
            SpringAnimation { spring: Theme.formSpring.spring; damping: Theme.formSpring.damping; epsilon: 0.25 }
        }
        Behavior on opacity {
            enabled: !root.reduceMotion
            NumberAnimation { duration: 200 }
        }
        Accessible.name: qsTr("Follow Along")
        onClicked: readerModel.followAlong()

        contentItem: Row {
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.down.to.line"
                pointSize: Theme.calloutSize
                color: Theme.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Follow Along")
                font.pixelSize: Theme.calloutSize
                font.weight: Font.Medium
                color: Theme.primary
            }
        }
        background: Rectangle {
            radius: height / 2
            color: Theme.withOpacity(Theme.appCanvas, followAlong.hovered ? 0.98 : 0.9)
            border.width: 0.5
            border.color: Theme.withOpacity(Theme.primary, 0.14)
        }
    }
}
