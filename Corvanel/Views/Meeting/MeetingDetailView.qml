import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Corvanel

// The page of one meeting: the header with its title, the toolbar, the one banner over the transcript,
// the transcript area the page's model chose, the player bar, the toast, the delete confirmation and the
// error alert. The page's model (a MeetingPage) decides everything; this view only shows it and hands
// the user's choices back.
Item {
    id: page

    // The column's controller (a LibraryDetail); the model takes the meeting from it.
    required property var session
    // Fixed for the page's life: another meeting is another page.
    required property string meetingID
    property var findRequest: null
    readonly property alias model: model

    MeetingPage {
        id: model
        objectName: "model"
        detail: page.session
        meetingID: page.meetingID
        findRequest: page.findRequest
        windowActive: page.Window.active
    }

    // The playback keys, for the whole window while the page is in it.
    PlaybackKeyMonitor {
        anchors.centerIn: parent
        playback: page.model.reader ? page.model.reader.playback : null
    }

    // --- The header: until the meeting header exists, the title field and the date.
    Item {
        id: header
        objectName: "header"
        x: 28
        y: 18
        width: page.width - 56 - toolbar.width - 12
        height: titleField.height + 4

        TextField {
            id: titleField
            objectName: "titleField"
            width: parent.width
            text: page.model.title
            placeholderText: qsTr("Title")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.primary
            background: null
            leftPadding: 0
            Accessible.role: Accessible.EditableText
            Accessible.name: qsTr("Title")
            onTextEdited: page.model.title = text
            onActiveFocusChanged: page.model.titleFocused = activeFocus
            onAccepted: {
                page.model.commitTitle()
                page.forceActiveFocus()
            }
            Keys.onEscapePressed: page.forceActiveFocus()
        }
    }

    // The page's heading for screen readers: the title as the window shows it.
    Text {
        objectName: "heading"
        visible: false
        text: page.model.windowTitle
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    // --- The toolbar: find, Share and More.
    Row {
        id: toolbar
        objectName: "toolbar"
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: 18
        spacing: 4

        ToolButton {
            objectName: "findButton"
            text: qsTr("Find in Transcript")
            display: AbstractButton.IconOnly
            enabled: page.model.canFind
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Find in transcript (Ctrl+F)")
            onClicked: page.model.showFind()
            Symbol { anchors.centerIn: parent; name: "magnifyingglass"; color: parent.enabled ? Theme.primary : Theme.tertiary }
        }
        ToolButton {
            id: shareButton
            objectName: "shareButton"
            text: qsTr("Share")
            display: AbstractButton.IconOnly
            enabled: page.model.canExportText
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Copy or export the transcript and audio")
            onClicked: shareMenu.open()
            Symbol { anchors.centerIn: parent; name: "square.and.arrow.up"; color: parent.enabled ? Theme.primary : Theme.tertiary }
            Menu {
                id: shareMenu
                objectName: "shareMenu"
                y: shareButton.height
                MenuItem {
                    arrow: null
                    indicator: null
                    objectName: "copyTranscript"
                    text: qsTr("Copy Transcript")
                    onTriggered: page.model.copyTranscript()
                }
                MenuSeparator {}
                Instantiator {
                    model: page.model.exportFormats
                    delegate: MenuItem {
                        arrow: null
                        indicator: null
                        required property var modelData
                        objectName: "export-" + modelData.format
                        text: modelData.title
                        onTriggered: page.model.exportTranscript(modelData.format)
                    }
                    onObjectAdded: (index, object) => shareMenu.insertItem(2 + index, object)
                    onObjectRemoved: (index, object) => shareMenu.removeItem(object)
                }
                MenuSeparator {}
                MenuItem {
                    arrow: null
                    indicator: null
                    objectName: "exportAudio"
                    text: qsTr("Export Audio…")
                    enabled: page.model.canExportAudio
                    onTriggered: page.model.exportAudio()
                }
            }
        }
        ToolButton {
            id: moreButton
            objectName: "moreButton"
            text: qsTr("More")
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: qsTr("More actions")
            onClicked: moreMenu.open()
            Symbol { anchors.centerIn: parent; name: "ellipsis"; color: Theme.primary }
            Menu {
                id: moreMenu
                objectName: "moreMenu"
                y: moreButton.height
                MenuItem {
                    arrow: null
                    indicator: null
                    objectName: "transcribeAgain"
                    text: qsTr("Transcribe Again")
                    enabled: page.model.canTranscribeAgain
                    onTriggered: page.model.transcribeAgain()
                }
                MenuItem {
                    arrow: null
                    indicator: null
                    objectName: "showInFiles"
                    text: qsTr("Show in Files")
                    onTriggered: page.model.revealInFiles()
                }
                MenuSeparator {}
                MenuItem {
                    arrow: null
                    indicator: null
                    objectName: "deleteMeeting"
                    text: qsTr("Delete Meeting…")
                    enabled: page.model.canDelete
                    onTriggered: page.model.confirmDelete()
                }
            }
        }
    }

    // --- The banner slot: at most one banner, above the transcript.
    Loader {
        id: bannerSlot
        objectName: "bannerSlot"
        x: 28
        anchors.top: header.bottom
        anchors.topMargin: 10
        width: page.width - 56
        height: item ? item.implicitHeight : 0
        readonly property string kind: page.model.banner.kind || ""
        active: kind !== "" && page.model.area === "transcript"
        sourceComponent: kind === "download" ? downloadBanner : kind === "processing" ? processingBanner : issueBanner
    }
    Component {
        id: issueBanner
        IssueBanner {
            objectName: "issueBanner"
            title: page.model.banner.title || ""
            message: page.model.banner.message || ""
            actionTitle: page.model.banner.actionTitle || ""
            onActionTriggered: page.model.performBannerAction()
        }
    }
    Component {
        id: downloadBanner
        DownloadBanner {
            objectName: "downloadBanner"
            progress: page.model.banner.progress || 0
        }
    }
    Component {
        id: processingBanner
        ProcessingBanner {
            objectName: "processingBanner"
            status: bannerStatus.status
            canCancel: page.model.canStopPass
            onCancelRequested: page.model.stopPass()
            ProcessingStatusReader {
                id: bannerStatus
                session: page.model.session
                meetingID: page.meetingID
            }
        }
    }

    // --- The transcript area.
    Item {
        id: area
        objectName: "transcriptArea"
        anchors.top: bannerSlot.active ? bannerSlot.bottom : header.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: playerSlot.top

        Loader {
            anchors.fill: parent
            sourceComponent: {
                switch (page.model.area) {
                case "transcript": return transcriptPage
                case "processing": return processingPage
                case "recovery": return recoveryPage
                case "awaiting": return awaitingPage
                case "unavailable": return unavailablePage
                }
                return waitingPage
            }
        }
    }

    Component {
        id: transcriptPage
        // Until the transcript reader exists: the paragraphs as selectable plain text.
        ListView {
            id: lines
            objectName: "paragraphs"
            clip: true
            spacing: 14
            leftMargin: 28
            rightMargin: 28
            model: page.model.paragraphs
            function report() {
                var ids = []
                for (var i = 0; i < contentItem.children.length; ++i) {
                    var row = contentItem.children[i]
                    if (row.paragraphID !== undefined && row.y + row.height > contentY && row.y < contentY + height)
                        ids.push({y: row.y, id: row.paragraphID})
                }
                ids.sort(function(a, b) { return a.y - b.y })
                page.model.setReadingPlace(ids.map(function(entry) { return entry.id }), atYBeginning)
            }
            onContentYChanged: report()
            onCountChanged: report()
            delegate: Column {
                required property string paragraphID
                required property string name
                required property double start
                required property string text
                width: lines.width - 56
                spacing: 2
                Text {
                    text: name + "  " + page.model.playerBar.timestamp(start)
                    font.pixelSize: Theme.calloutSize
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
                TextEdit {
                    objectName: "paragraphText"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: parent.text
                    font.pixelSize: page.model.textSize
                    color: Theme.primary
                }
            }
        }
    }
    Component {
        id: processingPage
        ProcessingView {
            objectName: "processingView"
            status: areaStatus.status
            canCancel: page.model.canStopPass
            onCancelRequested: page.model.stopPass()
            ProcessingStatusReader {
                id: areaStatus
                session: page.model.session
                meetingID: page.meetingID
            }
        }
    }
    Component {
        id: recoveryPage
        RecoveryView {
            objectName: "recoveryView"
            availability: page.model.recoveryAvailability
            error: page.model.recoveryError
            failure: page.model.passFailure
            onTranscribeRequested: page.model.transcribeAgain()
            onRevealRequested: page.model.revealInFiles()
        }
    }
    Component {
        id: waitingPage
        DelayedProgressView { objectName: "waitingView" }
    }
    Component {
        id: awaitingPage
        Item {
            ContentNotice {
                objectName: "awaitingNotice"
                anchors.centerIn: parent
                symbol: "icloud.and.arrow.down"
                label: qsTr("Getting the transcript")
                description: qsTr("It’s on its way from your sync server.")
            }
        }
    }
    Component {
        id: unavailablePage
        Item {
            ContentNotice {
                objectName: "unavailableNotice"
                anchors.centerIn: parent
                symbol: "doc.questionmark"
                label: qsTr("Transcript unavailable")
                description: qsTr("The saved transcript is missing or unreadable. The original recording is safe and can be transcribed again.")
                actionTitle: qsTr("Transcribe Again")
                onActionTriggered: page.model.transcribeAgain()
            }
        }
    }

    // --- The player bar along the foot.
    Item {
        id: playerSlot
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: page.model.showsPlayerBar ? playerBar.implicitHeight : 0
        PlayerBar {
            id: playerBar
            objectName: "playerBar"
            anchors.fill: parent
            visible: page.model.showsPlayerBar
            model: page.model.playerBar
        }
    }

    // --- The toast, over the page's top edge; clicks pass through.
    Toast {
        id: toast
        objectName: "toast"
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.model.toast !== "" ? 10 : -height - 4
        opacity: page.model.toast !== "" ? 1 : 0
        message: page.model.toast
        // Qt 6.4 has no announcements: an alert named by its message is what screen readers read out.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: message
        Behavior on y { SpringAnimation { spring: 4; damping: 1; epsilon: 0.5 } }
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    // --- The delete confirmation and the error alert, shown while the model asks for them.
    function followDialogs() {
        if (page.model.confirmingDelete && !confirmation.visible)
            confirmation.open()
        else if (!page.model.confirmingDelete && confirmation.visible)
            confirmation.close()
        if (page.model.actionError !== "" && !alert.visible)
            alert.open()
        else if (page.model.actionError === "" && alert.visible)
            alert.close()
    }
    Connections {
        target: model
        function onChanged() { page.followDialogs() }
    }
    Dialog {
        id: confirmation
        objectName: "deleteConfirmation"
        anchors.centerIn: parent
        width: Math.min(440, page.width - 40)
        modal: true
        title: page.model.deleteTitle
        onClosed: page.model.confirmingDelete = false
        contentItem: Text {
            text: page.model.deleteMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.primary
        }
        footer: DialogButtonBox {
            Button {
                objectName: "cancelDelete"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmDelete"
                text: qsTr("Delete Meeting")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    page.model.deleteMeeting()
                    confirmation.close()
                }
            }
        }
    }
    Dialog {
        id: alert
        objectName: "errorAlert"
        anchors.centerIn: parent
        width: Math.min(440, page.width - 40)
        modal: true
        title: page.model.actionErrorTitle
        standardButtons: Dialog.Ok
        onClosed: page.model.dismissError()
        contentItem: Text {
            text: page.model.actionError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.primary
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
