import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The Storage pane: what the library and the downloaded speech models take on this computer and what is
// free, the speech models' download and removal, the library folder in the file manager, and the import
// of another library. Its StorageSettings does the work; the pane shows it, with one alert, the removal
// and import confirmations, and a success line that assistive technologies hear as an alert.
SettingsForm {
    id: pane

    // The SettingsView.
    required property var settings
    readonly property var storage: settings.storage
    property bool reduceMotion: Motion.reduced

    objectName: "pane"
    Component.onCompleted: storage.appear()
    Component.onDestruction: storage.disappear()

    // A row of a small spinner and a line in the secondary style, 8 points apart.
    component BusyRow: Item {
        property string text
        width: parent ? parent.width : 0
        implicitHeight: 36
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                running: parent.parent.visible
                width: 18
                height: 18
            }
            Label {
                objectName: "busyText"
                anchors.verticalCenter: parent.verticalCenter
                text: parent.parent.text
                font.pixelSize: Theme.bodySize
                color: Theme.secondary
            }
        }
    }

    // A usage row: a coloured dot and its title, then the byte count and one button at the trailing edge.
    component UsageRow: Item {
        id: usage
        property string title
        property color dot
        property string bytes
        default property alias control: usageControl.data
        width: parent ? parent.width : 0
        implicitHeight: 36
        Rectangle {
            x: 12
            width: usage.width - 24
            height: 1
            color: Theme.withOpacity(Theme.primary, 0.08)
        }
        RowLayout {
            x: 12
            width: usage.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Row {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: usage.dot
                }
                Label {
                    objectName: "usageTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: usage.title
                    font.pixelSize: Theme.bodySize
                    color: Theme.primary
                }
            }
            Label {
                objectName: "usageBytes"
                text: usage.bytes
                font.pixelSize: Theme.bodySize
                font.family: "monospace"
                color: Theme.secondary
            }
            Item {
                id: usageControl
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
            }
        }
    }

    FormSection {
        objectName: "usageSection"
        header: qsTr("On This Computer")
        footerLines: [qsTr("Once a meeting is transcribed, its recording shrinks to about 110 MB an hour, with nothing lost for playing it or transcribing it again. Speech models download with the first transcript; removing them leaves your meetings as they are.")]

        BusyRow {
            objectName: "calculatingRow"
            visible: !pane.storage.hasSnapshot && pane.storage.isLoading
            height: visible ? implicitHeight : 0
            text: qsTr("Calculating…")
        }

        Column {
            objectName: "figures"
            visible: pane.storage.hasSnapshot
            width: parent ? parent.width : 0

            Column {
                x: 12
                width: parent.width - 24
                topPadding: 12
                bottomPadding: 12
                spacing: 10

                RowLayout {
                    width: parent.width
                    spacing: 6
                    Label {
                        objectName: "usesLabel"
                        Layout.alignment: Qt.AlignBaseline
                        text: qsTr("Corvanel uses")
                        font.pixelSize: Theme.bodySize
                        color: Theme.secondary
                    }
                    Label {
                        objectName: "totalLabel"
                        Layout.alignment: Qt.AlignBaseline
                        text: pane.storage.totalText
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        objectName: "availableLabel"
                        Layout.alignment: Qt.AlignBaseline
                        visible: text !== ""
                        text: pane.storage.availableText
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondary
                    }
                }
                StorageUsageBar {
                    width: parent.width
                    storage: pane.storage
                }
            }

            UsageRow {
                objectName: "meetingsRow"
                title: qsTr("Meetings and recordings")
                dot: Theme.appTeal
                bytes: pane.storage.meetingsText
                Button {
                    objectName: "showInFilesButton"
                    text: qsTr("Show in Files")
                    onClicked: pane.storage.revealLibrary()
                    // Controls' Button takes no press from an assistive technology here; the pane answers it.
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }
            UsageRow {
                objectName: "modelsRow"
                title: qsTr("Speech models")
                dot: Theme.speakerPalette[2]
                bytes: pane.storage.modelsText
                Button {
                    objectName: "modelButton"
                    text: pane.storage.modelButton === "stop" ? qsTr("Stop")
                        : pane.storage.modelButton === "remove" ? qsTr("Remove…") : qsTr("Download")
                    enabled: pane.storage.modelButtonEnabled
                    palette.buttonText: pane.storage.modelButton === "remove" ? Theme.appRed : Theme.primary
                    onClicked: pane.storage.pressModelButton()
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }
        }

        Item {
            objectName: "downloadRow"
            visible: pane.storage.downloading
            width: parent ? parent.width : 0
            height: visible ? downloadColumn.implicitHeight + 20 : 0
            Rectangle {
                x: 12
                width: parent.width - 24
                height: 1
                color: Theme.withOpacity(Theme.primary, 0.08)
            }
            Column {
                id: downloadColumn
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 6
                ProgressLine {
                    objectName: "downloadBar"
                    width: parent.width
                    height: 6
                    fraction: pane.storage.downloadFraction >= 0 ? pane.storage.downloadFraction : undefined
                    segment: Theme.appTeal
                    reduceMotion: pane.reduceMotion
                    Accessible.name: downloadCaption.text
                }
                Label {
                    id: downloadCaption
                    objectName: "downloadCaption"
                    text: pane.storage.downloadCaption
                    font.pixelSize: Theme.captionSize
                    color: Theme.primary
                }
            }
        }

        BusyRow {
            objectName: "removingRow"
            visible: pane.storage.removingModels
            height: visible ? implicitHeight : 0
            text: qsTr("Removing speech models…")
        }

        Item {
            objectName: "noticeRow"
            visible: pane.storage.notice !== ""
            width: parent ? parent.width : 0
            height: visible ? noticeLine.implicitHeight + 16 : 0
            // Qt Quick has no announcement of its own: a status with the alert role is what screen readers
            // speak when it appears or its words change.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: pane.storage.notice
            Row {
                id: noticeLine
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 24
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.circle.fill"
                    pointSize: Theme.captionSize
                    color: Theme.secondary
                }
                Label {
                    objectName: "noticeText"
                    width: parent.width - Theme.captionSize - 6
                    text: pane.storage.notice
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondary
                }
            }
        }
    }

    FormSection {
        objectName: "importSection"
        footerLines: [qsTr("Copies meetings from another Corvanel library. Originals stay where they are; meetings you already have and folders that can’t be read are skipped.")]

        FormRow {
            objectName: "importRow"
            first: true
            label: qsTr("Import meetings")
            Button {
                objectName: "chooseLibraryButton"
                text: qsTr("Choose Library…")
                enabled: pane.storage.canChooseLibrary
                onClicked: pane.storage.chooseLibrary()
                Accessible.onPressAction: if (enabled) clicked()
            }
        }

        Item {
            objectName: "importProgressRow"
            visible: pane.storage.importing
            width: parent ? parent.width : 0
            height: visible ? importColumn.implicitHeight + 20 : 0
            Rectangle {
                x: 12
                width: parent.width - 24
                height: 1
                color: Theme.withOpacity(Theme.primary, 0.08)
            }
            Column {
                id: importColumn
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 8
                Column {
                    width: parent.width
                    spacing: 6
                    ProgressLine {
                        objectName: "importBar"
                        width: parent.width
                        height: 6
                        fraction: pane.storage.importFraction >= 0 ? pane.storage.importFraction : undefined
                        segment: Theme.appTeal
                        reduceMotion: pane.reduceMotion
                        Accessible.name: importCaption.text
                    }
                    Label {
                        id: importCaption
                        objectName: "importCaption"
                        text: pane.storage.importCaption
                        font.pixelSize: Theme.captionSize
                        color: Theme.primary
                    }
                }
                Button {
                    objectName: "stopImportButton"
                    text: qsTr("Stop Import")
                    enabled: !pane.storage.cancellingImport
                    onClicked: pane.storage.stopImport()
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }
        }

        BusyRow {
            objectName: "reviewingRow"
            visible: !pane.storage.importing && pane.storage.isReviewingImport
            height: visible ? implicitHeight : 0
            text: qsTr("Reviewing the selected library…")
        }
    }

    StorageAlert {
        objectName: "removalDialog"
        visible: pane.storage.confirmingModelRemoval
        title: qsTr("Remove speech models?")
        message: qsTr("Your meetings stay untouched. The models download again when you next transcribe a meeting.")
        buttons: [{text: qsTr("Cancel"), role: "cancel", objectName: "cancelButton"},
                  {text: qsTr("Remove Speech Models"), role: "destructive", objectName: "removeButton"}]
        onButtonClicked: index => index === 1 ? pane.storage.removeModels() : close()
        onClosed: pane.storage.confirmingModelRemoval = false
    }

    StorageAlert {
        id: importDialog
        objectName: "importDialog"
        visible: pane.storage.hasImportPreview
        title: pane.storage.importTitle
        message: pane.storage.importSummary
        buttons: [{text: qsTr("Cancel"), role: "cancel", objectName: "cancelButton"},
                  {text: qsTr("Import Copies"), role: "default", objectName: "importButton"}]
        onButtonClicked: index => index === 1 ? pane.storage.confirmImport() : close()
        // "Import Copies" has taken the review already; any other way of closing forgets it.
        onClosed: if (pane.storage.hasImportPreview) pane.storage.dismissImport()

        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: 8

            Repeater {
                model: [{list: pane.storage.importedMeetings, heading: qsTr("To copy"), name: "importedList"},
                        {list: pane.storage.presentMeetings, heading: qsTr("Already in this library"),
                         name: "presentList"},
                        {list: pane.storage.skippedFolders, heading: qsTr("Can’t be imported safely"),
                         name: "skippedList"}]

                ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    visible: listView.count > 0
                    spacing: 4
                    Label {
                        text: modelData.heading
                        font.pixelSize: Theme.captionSize
                        font.weight: Font.DemiBold
                        color: Theme.secondary
                    }
                    ListView {
                        id: listView
                        objectName: modelData.name
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(contentHeight, 96)
                        clip: true
                        model: modelData.list
                        delegate: RowLayout {
                            required property string title
                            required property string detail
                            width: ListView.view.width
                            spacing: 8
                            Label {
                                Layout.fillWidth: true
                                text: title
                                elide: Text.ElideRight
                                font.pixelSize: Theme.captionSize
                                color: Theme.primary
                            }
                            Label {
                                text: detail
                                font.pixelSize: Theme.captionSize
                                color: Theme.secondary
                            }
                        }
                    }
                }
            }
        }
    }

    StorageAlert {
        objectName: "errorAlert"
        visible: pane.storage.error !== ""
        title: qsTr(pane.storage.errorTitle)
        message: pane.storage.error
        buttons: [{text: qsTr("OK"), role: "default", objectName: "okButton"}]
        onButtonClicked: close()
        onClosed: pane.storage.clearError()
    }
}
