import QtQuick
import Corvanel

// The library window's detail column: the one page its controller chose. Each road to a page has a
// loader of its own, so moving to another road makes the page afresh even when it is of the same kind;
// the meeting page is also made afresh for each meeting.
Item {
    id: root

    // A LibraryDetail, or a stand-in with its properties and operations.
    required property var detail

    implicitWidth: 1000
    implicitHeight: 700

    // Nearly clear, never fully: the whole column stays one surface under the pointer.
    Rectangle {
        anchors.fill: parent
        color: Theme.withOpacity(Theme.appCanvas, 0.001)
    }

    function pageComponent(page) {
        switch (page) {
        case "unreadableFolders": return noticePage
        case "emptyLibrary": return emptyPage
        case "noSelection": return noSelectionPage
        case "preparing": return preparingPage
        case "liveRecording": return livePage
        case "saving": return savingPage
        }
        // "blank": the column stays clear until the library has been read once.
        return null
    }

    Loader {
        objectName: "nothingSelectedBranch"
        anchors.fill: parent
        active: root.detail.branch === "nothingSelected"
        sourceComponent: root.pageComponent(root.detail.page)
    }
    Loader {
        objectName: "liveBranch"
        anchors.fill: parent
        active: root.detail.branch === "live"
        sourceComponent: root.pageComponent(root.detail.page)
    }
    Loader {
        objectName: "recordedMeetingBranch"
        anchors.fill: parent
        active: root.detail.branch === "recordedMeeting"
        sourceComponent: root.pageComponent(root.detail.page)
    }
    Loader {
        objectName: "missingMeetingBranch"
        anchors.fill: parent
        active: root.detail.branch === "missingMeeting"
        sourceComponent: root.pageComponent(root.detail.page)
    }
    Loader {
        id: meetingBranch
        objectName: "meetingBranch"
        anchors.fill: parent
        // The meeting the page was made for.
        property string shownID: ""
    }

    // The old page goes before the new one is made, so it hands its place back first.
    function followMeeting() {
        const id = root.detail.branch === "meeting" ? root.detail.meetingID : ""
        if (id === meetingBranch.shownID)
            return
        meetingBranch.sourceComponent = null
        meetingBranch.shownID = id
        if (id !== "")
            meetingBranch.sourceComponent = meetingPage
    }
    Connections {
        target: root.detail
        function onChanged() { root.followMeeting() }
    }
    Component.onCompleted: followMeeting()

    Component {
        id: meetingPage
        MeetingDetailView {
            objectName: "meetingPage"
            session: root.detail
            meetingID: meetingBranch.shownID
            // Only ever a request for this meeting: the controller hands over no other.
            findRequest: root.detail.findRequest
        }
    }
    Component {
        id: noticePage
        Item {
            UnreadableFoldersNotice {
                objectName: "unreadableFoldersPage"
                anchors.centerIn: parent
                session: root.detail
            }
        }
    }
    Component {
        id: emptyPage
        Item {
            EmptyLibraryView {
                objectName: "emptyLibraryPage"
                anchors.centerIn: parent
                session: root.detail
            }
        }
    }
    Component {
        id: noSelectionPage
        Item {
            NoSelectionView {
                objectName: "noSelectionPage"
                anchors.centerIn: parent
                meetingCount: root.detail.meetingCount
            }
        }
    }
    Component {
        id: preparingPage
        Item {
            PreparingRecordingView {
                objectName: "preparingPage"
                anchors.centerIn: parent
                width: Math.min(parent.width, 440)
                session: root.detail
            }
        }
    }
    Component {
        id: livePage
        LiveRecordingView {
            objectName: "liveRecordingPage"
            session: root.detail
        }
    }
    Component {
        id: savingPage
        Item {
            SavingRecordingView {
                objectName: "savingPage"
                anchors.centerIn: parent
            }
        }
    }
}
