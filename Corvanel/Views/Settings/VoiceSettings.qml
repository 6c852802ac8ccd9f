import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The Speakers pane: how the speakers of a recording get their names, the rule that leaves out the
// microphone while the meeting app shows the user muted, and the people whose voices the library
// remembers. The choices only write their user defaults; the remembered people change through the
// session controller, and the list shows what the library holds once it is read again.
SettingsForm {
    id: pane

    // The SettingsView.
    required property var settings
    readonly property var speakers: settings.speakers
    readonly property var people: speakers.people
    property bool reduceMotion: Motion.reduced
    property bool confirmingForgetAll: false

    objectName: "pane"
    Component.onCompleted: speakers.appear()
    Component.onDestruction: speakers.disappear()

    Column {
        objectName: "identifySection"
        width: parent ? parent.width : 0
        spacing: 6

        FormSection {
            header: qsTr("Identify Speakers")

            SpeakerModeOption {
                objectName: "meetingAppRow"
                title: pane.speakers.sandboxed ? qsTr("By voice and meeting app")
                                               : qsTr("By voice and meeting app (Recommended)")
                detail: qsTr("Corvanel reads who’s speaking in Zoom, Google Meet, Slack huddles, and Tencent Meeting, so people have names from the first meeting.")
                isSelected: pane.speakers.meetingAppSelected
                isAvailable: !pane.speakers.sandboxed
                onSelect: pane.speakers.identification = "meetingApp"
            }
            Rectangle {
                x: 12
                width: parent ? parent.width - 24 : 0
                height: 1
                color: Theme.withOpacity(Theme.primary, 0.08)
            }
            SpeakerModeOption {
                objectName: "voiceRow"
                title: qsTr("By voice")
                detail: qsTr("Corvanel tells voices apart by how they sound. Name someone once, and later meetings recognize them.")
                isSelected: pane.speakers.voiceSelected
                onSelect: pane.speakers.identification = "voice"
            }
        }

        // The mode footer, as the mode and the trust stand.
        Item {
            objectName: "modeFooter"
            readonly property string kind: pane.speakers.modeFooter
            visible: kind !== ""
            width: parent.width
            implicitHeight: visible ? footerLine.implicitHeight : 0
            height: implicitHeight

            RowLayout {
                id: footerLine
                x: 4
                width: parent.width - 8
                spacing: 8

                Symbol {
                    objectName: "allowedMark"
                    visible: pane.speakers.modeFooter === "allowed"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    name: "checkmark.circle.fill"
                    pointSize: Theme.subheadlineSize
                    color: Theme.secondary
                }
                Label {
                    objectName: "modeFooterText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: {
                        switch (pane.speakers.modeFooter) {
                        case "sandboxed":
                            return qsTr("Reading the meeting app needs a permission this sandboxed copy doesn’t allow. It’s part of Corvanel from the website.")
                        case "allowed":
                            return qsTr("Allowed on %1.").arg(pane.speakers.accessibilityPaneName)
                        case "turnOn":
                            return qsTr("Turn on accessibility in your desktop’s settings so Corvanel can read the meeting window. Until then, voices alone name people.")
                        }
                        return ""
                    }
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.subheadlineSize
                    color: Theme.secondary
                }
                LinkButton {
                    objectName: "websiteLink"
                    visible: pane.speakers.modeFooter === "sandboxed" && pane.speakers.websiteURL !== ""
                    Layout.alignment: Qt.AlignTop
                    text: qsTr("Get It on the Website")
                    onClicked: Qt.openUrlExternally(pane.speakers.websiteURL)
                }
                Button {
                    objectName: "turnOnButton"
                    visible: pane.speakers.modeFooter === "turnOn"
                    Layout.alignment: Qt.AlignTop
                    text: qsTr("Turn On…")
                    font.pixelSize: Theme.calloutSize
                    topPadding: 3
                    bottomPadding: 3
                    leftPadding: 8
                    rightPadding: 8
                    onClicked: pane.speakers.startGuide()
                }
            }
        }
    }

    FormSection {
        objectName: "mutedMicrophoneSection"
        visible: pane.speakers.showsMutedMicrophone
        footerLines: [qsTr("What you say while the meeting app shows you muted stays out of the recording and the transcript.")]

        FormRow {
            objectName: "leavesOutMutedMicrophoneRow"
            first: true
            label: qsTr("Leave out my microphone while I’m muted")
            ToggleSwitch {
                objectName: "leavesOutMutedMicrophoneToggle"
                text: qsTr("Leave out my microphone while I’m muted")
                width: 40
                height: 24
                checked: pane.speakers.leavesOutMutedMicrophone
                reduceMotion: pane.reduceMotion
                onToggled: pane.speakers.leavesOutMutedMicrophone = !checked
            }
        }
    }

    Column {
        objectName: "peopleSection"
        width: parent ? parent.width : 0
        spacing: 6

        FormSection {
            header: qsTr("Remembered People")

            Label {
                objectName: "noPeople"
                visible: pane.people.count === 0
                x: 12
                width: parent ? parent.width - 24 : 0
                topPadding: 10
                bottomPadding: 10
                text: qsTr("No one yet. Name a speaker in a transcript, and Corvanel will know their voice next time.")
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                color: Theme.secondary
            }

            Repeater {
                objectName: "people"
                model: pane.people

                Item {
                    id: personRow
                    required property int index
                    required property string voiceID
                    required property string name
                    required property string shownName
                    required property bool isYou
                    required property string renameText
                    required property int meetingCount
                    required property string namedBy
                    required property bool hasSamples

                    objectName: "person-" + index
                    width: parent ? parent.width : 0
                    implicitHeight: Math.max(40, personLine.implicitHeight + 14)

                    Rectangle {
                        visible: personRow.index > 0
                        x: 12
                        width: personRow.width - 24
                        height: 1
                        color: Theme.withOpacity(Theme.primary, 0.08)
                    }
                    RowLayout {
                        id: personLine
                        x: 12
                        width: personRow.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10

                        Item {
                            implicitWidth: 20
                            implicitHeight: 18
                            Symbol {
                                anchors.centerIn: parent
                                name: "person.wave.2"
                                pointSize: 16
                                color: Theme.appTeal
                            }
                        }
                        Column {
                            objectName: "personText"
                            Layout.fillWidth: true
                            spacing: 1
                            readonly property string tip: personRow.namedBy !== ""
                                                          ? qsTr("Named by %1").arg(personRow.namedBy) : ""

                            HoverHandler { id: textHover }
                            ToolTip.visible: tip !== "" && textHover.hovered
                            ToolTip.delay: 800
                            ToolTip.text: tip

                            Label {
                                objectName: "personName"
                                width: parent.width
                                text: personRow.shownName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.bodySize
                                color: Theme.primary
                            }
                            Label {
                                objectName: "personCaption"
                                visible: personRow.meetingCount >= 1
                                width: parent.width
                                text: personRow.meetingCount === 1 ? qsTr("Learned from 1 meeting")
                                                                   : qsTr("Learned from %1 meetings").arg(personRow.meetingCount)
                                elide: Text.ElideRight
                                font.pixelSize: Theme.captionSize
                                color: Theme.secondary
                            }
                        }
                        RenameRememberedButton {
                            objectName: "renameButton"
                            people: pane.people
                            voiceID: personRow.voiceID
                            shownName: personRow.shownName
                            renameText: personRow.renameText
                            isYou: personRow.isYou
                        }
                        Button {
                            id: forgetButton
                            objectName: "forgetButton"
                            visible: personRow.hasSamples
                            text: qsTr("Forget")
                            readonly property string tip: personRow.isYou ? qsTr("Stop recognizing your voice")
                                                                          : qsTr("Stop recognizing %1").arg(personRow.name)
                            Accessible.name: tip
                            ToolTip.visible: hovered
                            ToolTip.delay: 800
                            ToolTip.text: tip
                            onClicked: pane.people.forget(personRow.voiceID)
                        }
                    }
                }
            }
        }

        Column {
            objectName: "peopleFooter"
            x: 4
            width: parent.width - 8
            spacing: 8

            Label {
                objectName: "peopleFooterText"
                width: parent.width
                text: pane.speakers.sandboxed
                      ? qsTr("Corvanel remembers the voice of each person you name — as numbers on this computer, not audio — and names them in later meetings. Your own voice is learned as you record.")
                      : qsTr("Corvanel remembers the voice of each person you or a meeting app names — as numbers on this computer, not audio — and names them in later meetings. Your own voice is learned as you record.")
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.subheadlineSize
                color: Theme.secondary
            }
            RowLayout {
                visible: pane.people.anyHasSamples
                width: parent.width
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "forgetAllButton"
                    text: qsTr("Forget All…")
                    palette.buttonText: Theme.appRed
                    onClicked: pane.confirmingForgetAll = true
                }
            }
        }
    }

    StorageAlert {
        objectName: "forgetAllDialog"
        visible: pane.confirmingForgetAll
        title: qsTr("Forget all remembered voices?")
        message: qsTr("Corvanel will stop recognizing these people. Name them again to teach their voices.")
        buttons: [{text: qsTr("Cancel"), role: "cancel", objectName: "cancelButton"},
                  {text: qsTr("Forget All"), role: "destructive", objectName: "confirmForgetAllButton"}]
        onButtonClicked: index => {
            if (index === 1)
                pane.people.forgetAll()
            close()
        }
        onClosed: pane.confirmingForgetAll = false
    }
}
