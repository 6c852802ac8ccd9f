import QtQuick
import Corvanel

// The menu-bar panel: the state of the application at a glance and its everyday actions. Everything
// shown is read from `panel` (the MenuBarModel over the session controller, or a test's stand-in with
// the same properties and functions); the panel's only state of its own is keyboard focus.
Rectangle {
    id: root

    property var panel: null
    // Focus rings show only from the first Tab press after the panel opened.
    property bool showsFocusRing: false
    property bool reduceMotion: Motion.reduced

    readonly property string phase: panel ? panel.phase : "idle"
    readonly property bool isRecording: phase === "recording"
    readonly property bool isPaused: panel ? panel.isPaused : false
    readonly property var processingRows: panel ? panel.processingRows : []
    readonly property var recentRows: panel ? panel.recentRows : []
    readonly property string errorMessage: panel && panel.errorMessage ? panel.errorMessage : ""
    readonly property Item recordControl: isRecording && recordingBlock.item ? recordingBlock.item.recordControl : idleRecordControl

    function focusRecordControl() { recordControl.focusRecord() }

    // The panel is a window of its own, out of reach of the library window's menu: the keys its tips name
    // work here too. Saving a recording and the library's own long work take no start or stop.
    Shortcut {
        sequence: "Ctrl+R"
        enabled: root.panel !== null && root.phase !== "finishing"
                 && !(root.panel.isRemovingDownloadedModels || root.panel.isImportingLibrary)
        onActivated: root.panel.toggleRecording()
    }
    Shortcut {
        sequence: "Ctrl+Alt+R"
        enabled: root.panel !== null && root.isRecording && !root.panel.isChangingPause
        onActivated: root.panel.togglePause()
    }

    width: 330
    implicitWidth: 330
    implicitHeight: column.implicitHeight
    color: Theme.appCanvas

    Column {
        id: column
        width: root.width

        // Header: the ring, the name and status, the settings button.
        Item {
            objectName: "header"
            width: column.width
            height: header.height + 14 + 12
            Item {
                id: header
                x: 14
                y: 14
                width: parent.width - 28
                height: Math.max(30, names.implicitHeight, settings.height)
                Item {
                    id: ringFrame
                    width: 30
                    height: 30
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                    // The recording's parts are made when a recording starts, so the idle panel opens quickly.
                    Loader {
                        anchors.fill: parent
                        active: root.isRecording
                        sourceComponent: LiveCorvanelRing {
                            objectName: "liveRing"
                            history: root.panel ? root.panel.levelHistory : null
                            thickness: 0.11
                            isPaused: root.isPaused
                        }
                    }
                    CorvanelRing {
                        objectName: "ring"
                        anchors.fill: parent
                        visible: !root.isRecording
                        progress: undefined
                        spins: false
                        bars: "icon"
                        light: "amber"
                        thickness: 0.11
                    }
                }
                Column {
                    id: names
                    x: ringFrame.width + 11
                    width: settings.x - 11 - x
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    Text {
                        text: "Corvanel"
                        font.pixelSize: 14
                        font.bold: true
                        font.letterSpacing: -0.2
                        color: Theme.primary
                    }
                    Text {
                        id: status
                        objectName: "statusLine"
                        text: root.panel ? root.panel.statusLine : ""
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Behavior on text {
                            enabled: !root.reduceMotion
                            SequentialAnimation {
                                NumberAnimation { target: status; property: "opacity"; to: 0; duration: 90 }
                                PropertyAction {}
                                NumberAnimation { target: status; property: "opacity"; to: 1; duration: 140 }
                            }
                        }
                    }
                }
                SettingsButton {
                    id: settings
                    objectName: "settingsButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    showsFocusRing: root.showsFocusRing
                    onClicked: if (root.panel) root.panel.openSettings()
                }
            }
        }

        // The record area: the record control, or the recording block while recording.
        Item {
            width: column.width
            height: (root.isRecording && recordingBlock.item ? recordingBlock.item.implicitHeight : idleRecordControl.height) + 12
            RecordControl {
                id: idleRecordControl
                objectName: "recordControl"
                x: 12
                width: parent.width - 24
                height: 40
                visible: !root.isRecording
                session: root.panel
                showsFocusRing: root.showsFocusRing
            }
            Loader {
                id: recordingBlock
                x: 12
                width: parent.width - 24
                active: root.isRecording
                sourceComponent: RecordingBlock {
                    objectName: "recordingBlock"
                    panel: root.panel
                    showsFocusRing: root.showsFocusRing
                    reduceMotion: root.reduceMotion
                }
            }
        }

        ErrorRow {
            objectName: "errorRow"
            width: column.width
            visible: root.errorMessage !== ""
            height: visible ? implicitHeight : 0
            message: root.errorMessage
            recoveryTitle: root.panel && root.panel.errorRecoveryTitle ? root.panel.errorRecoveryTitle : ""
            showsFocusRing: root.showsFocusRing
            onRecover: root.panel.openRecovery()
            onDismiss: root.panel.dismissError()
        }

        PanelSection {
            objectName: "processingSection"
            width: column.width
            visible: root.processingRows.length > 0
            title: qsTr("Processing")
            rows: root.processingRows
            delegate: ProcessingMenuRow {
                width: column.width
                row: modelData
                showsFocusRing: root.showsFocusRing
                onActivated: function(meetingID) { root.panel.openMeeting(meetingID) }
            }
        }

        PanelSection {
            objectName: "recentSection"
            width: column.width
            visible: root.phase === "idle" && root.recentRows.length > 0
            title: qsTr("Recent")
            rows: root.recentRows
            delegate: RecentMenuRow {
                width: column.width
                row: modelData
                showsAppIcon: root.panel ? root.panel.showsAppIcon !== false : true
                showsFocusRing: root.showsFocusRing
                onActivated: function(meetingID) { root.panel.openMeeting(meetingID) }
            }
        }

        Rectangle { width: column.width; height: 1; color: Theme.withOpacity(Theme.primary, 0.1) }

        // Footer.
        Item {
            objectName: "footer"
            width: column.width
            height: footer.height + 12
            Item {
                id: footer
                x: 8
                y: 6
                width: parent.width - 16
                height: Math.max(openButton.implicitHeight, quitButton.implicitHeight)
                MenuRowButtonStyle {
                    id: openButton
                    objectName: "openButton"
                    width: implicitWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Open Corvanel")
                    showsFocusRing: root.showsFocusRing
                    Text { text: openButton.text; font.pixelSize: Theme.calloutSize; color: Theme.primary }
                    onClicked: if (root.panel) root.panel.openLibrary()
                }
                MenuRowButtonStyle {
                    id: quitButton
                    objectName: "quitButton"
                    width: implicitWidth
                    // On whole pixels, so the text is drawn as sharp as at the leading edge.
                    x: parent.width - Math.ceil(width)
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Quit Corvanel")
                    showsFocusRing: root.showsFocusRing
                    Text { text: quitButton.text; font.pixelSize: Theme.calloutSize; color: Theme.primary }
                    onClicked: if (root.panel) root.panel.quit()
                }
            }
        }
    }
}
