import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvanel

// The onboarding window's content: the page of the run's current step, made afresh for each step, with
// its scene, title and subtitle, the step's own controls, the page dots and the buttons. Return is the
// main button, Escape "Not Now" where there is one. A recovery key that turning sync on made is shown over
// whatever page is up, in the Sync pane's sheet; the page's keys wait while it shows.
Item {
    id: root

    required property var onboarding
    readonly property string step: onboarding.currentStep
    readonly property Item page: pages.item
    readonly property var recoveryKeys: onboarding ? onboarding.recoveryKeys : null
    readonly property bool showsRecoveryKey: recoveryKeys !== null && recoveryKeys.recoveryKey !== ""

    width: 640
    height: 580

    Loader {
        id: pages
        anchors.fill: parent
        // The page's main button holds the keyboard focus as each page opens (Get Started on the welcome
        // page), so Space and Return work and Tab goes on from there.
        focus: true
        sourceComponent: root.step !== "" ? pageComponent : null
        // A new step, a new page: its scene starts over.
        property string shownStep: root.step
        onShownStepChanged: { sourceComponent = null; sourceComponent = root.step !== "" ? pageComponent : null }
    }

    Component {
        id: pageComponent

        Item {
            id: page
            readonly property string step: root.step
            readonly property bool hasNotNow: step !== "welcome" && step !== "ready"
            readonly property alias mainButton: mainButton
            readonly property alias notNowButton: notNowButton

            // Slides in from 36 points to the right.
            opacity: 0
            transform: Translate { id: slide; x: 36 }
            Component.onCompleted: Motion.reduced ? settle() : entrance.start()
            function settle() { opacity = 1; slide.x = 0 }
            ParallelAnimation {
                id: entrance
                SpringAnimation { target: page; property: "opacity"; to: 1; spring: Theme.spring(0.45, 1).spring; damping: Theme.spring(0.45, 1).damping; epsilon: 0.005 }
                SpringAnimation { target: slide; property: "x"; to: 0; spring: Theme.spring(0.45, 1).spring; damping: Theme.spring(0.45, 1).damping; epsilon: 0.05 }
            }

            readonly property var texts: ({
                welcome: [qsTr("Every meeting, kept"), qsTr("Who said what, written down as you talk — privately, on this computer.")],
                recording: [qsTr("Hear both sides"), qsTr("Your microphone, and what your computer plays — never your screen.")],
                speakers: [qsTr("Know who’s speaking"), qsTr("Choose how Corvanel puts names on voices.")],
                calendar: [qsTr("Before each meeting"), qsTr("A minute before a meeting on your calendar, join it and record it in one click.")],
                notifications: [qsTr("Know when it’s written"), qsTr("A notification when a meeting’s transcript is ready.")],
                sync: [qsTr("On your other computers too"), qsTr("Your meetings on every device, through your sync server — end-to-end encrypted.")],
                ready: [qsTr("You’re all set"), qsTr("Tell people when you record them.")]
            })

            DefaultButtonKeys { defaultButton: mainButton; active: !root.showsRecoveryKey }
            Shortcut {
                sequence: "Escape"
                enabled: page.hasNotNow && notNowButton.enabled && !root.showsRecoveryKey
                onActivated: notNowButton.clicked()
            }

            // The scene, the texts and the step's controls, centred in the room above the buttons.
            Item {
                id: body
                x: 24
                width: parent.width - 48
                anchors.top: parent.top
                anchors.topMargin: 32
                anchors.bottom: buttons.top
                clip: true

                Column {
                    id: group
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0

                    Item {
                        width: parent.width
                        height: scene.item ? scene.item.implicitHeight : 0
                        Loader {
                            id: scene
                            objectName: "scene"
                            anchors.horizontalCenter: parent.horizontalCenter
                            sourceComponent: page.step === "welcome" ? ringScene
                                           : page.step === "recording" ? twoSidesScene
                                           : page.step === "speakers" ? speakersScene
                                           : page.step === "calendar" ? calendarScene
                                           : page.step === "notifications" ? notificationScene
                                           : page.step === "sync" ? syncScene
                                           : page.step === "ready" ? readyScene : null
                        }
                    }
                    Item { width: 1; height: 32 }
                    Column {
                        id: heading
                        width: parent.width
                        spacing: 8
                        Text {
                            objectName: "title"
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                            width: parent.width - 64
                            x: 32
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: page.texts[page.step] ? page.texts[page.step][0] : ""
                            color: Theme.primary
                            font.pixelSize: 28
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "subtitle"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            width: parent.width - 64
                            x: 32
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: page.texts[page.step] ? page.texts[page.step][1] : ""
                            color: Theme.secondary
                            font.pixelSize: 15
                        }
                    }
                    Item {
                        id: controls
                        width: parent.width
                        height: stepControls.item ? stepControls.item.implicitHeight + 16 : 0
                        Loader {
                            id: stepControls
                            objectName: "controls"
                            y: 16
                            anchors.horizontalCenter: parent.horizontalCenter
                            sourceComponent: page.step === "welcome" ? welcomeControls
                                           : page.step === "speakers" ? (root.onboarding.waitsForAccessibility ? waitingControls : speakerControls)
                                           : page.step === "calendar" ? calendarControls
                                           : page.step === "sync" && root.onboarding.syncError !== "" ? syncControls
                                           : page.step === "ready" && root.onboarding.downloading ? readyControls : null
                        }
                    }
                }
            }

            Item {
                id: buttons
                x: 24
                width: parent.width - 48
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                height: mainButton.implicitHeight

                PageDots {
                    objectName: "dots"
                    anchors.verticalCenter: parent.verticalCenter
                    count: root.onboarding.steps.length
                    current: root.onboarding.index
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    Button {
                        id: notNowButton
                        objectName: "notNow"
                        visible: page.hasNotNow
                        text: qsTr("Not Now")
                        enabled: !root.onboarding.isWorking || root.onboarding.waitsForAccessibility
                        onClicked: root.onboarding.skip()
                    }
                    DefaultButton {
                        id: mainButton
                        objectName: "mainButton"
                        focus: true
                        enabled: !root.onboarding.isWorking
                        text: page.step === "welcome" ? qsTr("Get Started")
                            : page.step === "speakers" && root.onboarding.waitsForAccessibility ? qsTr("Open Settings…")
                            : page.step === "sync" ? qsTr("Turn On Sync")
                            : page.step === "ready" ? (root.onboarding.startsRecording ? qsTr("Start Recording") : qsTr("Done"))
                            : qsTr("Continue")
                        leftPadding: 8 + (spinner.visible ? spinner.width + 6 : 0) + 8
                        rightPadding: 16
                        BusyIndicator {
                            id: spinner
                            objectName: "spinner"
                            visible: root.onboarding.isWorking
                            running: visible
                            width: 16
                            height: 16
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        onClicked: root.onboarding.pressMain()
                    }
                }
            }
        }
    }

    // Made anew for each key, so that the sheet's own state starts over.
    Loader {
        objectName: "recoveryKeySheetLoader"
        active: root.showsRecoveryKey
        sourceComponent: RecoveryKeySheet {
            keys: root.recoveryKeys
            onDone: root.onboarding.continueAfterSync()
        }
    }

    Component { id: ringScene; RingScene {} }
    Component { id: twoSidesScene; TwoSidesScene {} }
    Component {
        id: speakersScene
        SpeakersScene { mode: root.onboarding.speakerMode }
    }
    Component { id: calendarScene; CalendarPromptScene {} }
    Component { id: notificationScene; NotificationScene {} }
    Component { id: syncScene; SyncScene {} }
    Component {
        id: readyScene
        RingScene {
            progress: root.onboarding.downloading
                      ? (typeof root.onboarding.downloadFraction === "number" ? root.onboarding.downloadFraction : 0)
                      : undefined
        }
    }

    Component {
        id: welcomeControls
        Text {
            objectName: "modelSize"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("Corvanel downloads its speech model once: %1.").arg(root.onboarding.speechModelSize)
            color: Theme.tertiary
            font.pixelSize: Theme.calloutSize
        }
    }
    Component {
        id: waitingControls
        Row {
            objectName: "waiting"
            spacing: 8
            BusyIndicator { width: 16; height: 16; running: true; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Turn on accessibility in your desktop’s settings.")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.secondary
                font.pixelSize: Theme.calloutSize
            }
        }
    }
    Component {
        id: speakerControls
        Column {
            objectName: "modes"
            width: 440
            spacing: 10
            SpeakerModeRow {
                objectName: "modeMeetingApp"
                width: 440
                mode: "meetingApp"
                selection: root.onboarding.speakerMode
                title: qsTr("By voice and meeting app (Recommended)")
                detail: qsTr("Names from the first meeting, even for voices alike. What you say while muted stays out.")
                note: qsTr("Needs access to %1").arg(root.onboarding.accessibilityPaneName)
                onChosen: (mode) => root.onboarding.speakerMode = mode
            }
            SpeakerModeRow {
                objectName: "modeVoice"
                width: 440
                mode: "voice"
                selection: root.onboarding.speakerMode
                title: qsTr("By voice")
                detail: qsTr("Name someone once, and later meetings know them. Nothing more to allow.")
                onChosen: (mode) => root.onboarding.speakerMode = mode
            }
        }
    }
    Component {
        id: calendarControls
        // Drawn here rather than by the style, whose check mark is an image the software renderer keeps.
        T.CheckBox {
            id: box
            objectName: "opensAtLogin"
            text: qsTr("Open Corvanel at login")
            checked: root.onboarding.opensAtLogin
            onToggled: root.onboarding.opensAtLogin = checked
            implicitWidth: implicitIndicatorWidth + spacing + implicitContentWidth
            implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight)
            spacing: 8
            indicator: Rectangle {
                implicitWidth: 16
                implicitHeight: 16
                y: (box.height - height) / 2
                radius: 4
                color: box.checked ? Theme.appDeepTeal : "transparent"
                border.width: box.checked ? 0 : 1.5
                border.color: Theme.secondary
                Symbol {
                    anchors.centerIn: parent
                    visible: box.checked
                    name: "checkmark"
                    pointSize: 11
                    color: "white"
                }
                FocusRing { target: box; shown: box.visualFocus }
            }
            contentItem: Text {
                leftPadding: box.indicator.width + box.spacing
                verticalAlignment: Text.AlignVCenter
                text: box.text
                color: Theme.secondary
                font.pixelSize: Theme.bodySize
            }
        }
    }
    Component {
        id: syncControls
        Text {
            objectName: "syncError"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: 576
            leftPadding: 32
            rightPadding: 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.onboarding.syncError
            color: Theme.appAmber
            font.pixelSize: Theme.calloutSize
        }
    }
    Component {
        id: readyControls
        Text {
            objectName: "download"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: typeof root.onboarding.downloadFraction === "number"
                  ? qsTr("Downloading the speech model… %1").arg(Texts.percent(root.onboarding.downloadFraction))
                  : qsTr("Downloading the speech model…")
            color: Theme.tertiary
            font.pixelSize: Theme.calloutSize
        }
    }
}
