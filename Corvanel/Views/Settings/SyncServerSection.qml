import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanel

// The Sync pane's "Server" section: where this computer's sync server is and how it signs in. The fields
// are drafts until Save; the password goes to the keyring and is never shown again, only that one is
// stored. A server on another computer is saved only with the CA certificate its certificate is checked
// against, as the note under the fields says.
FormSection {
    id: section

    // A SyncServerForm.
    required property var server

    objectName: "serverSection"
    Component.onCompleted: server.reload()
    header: qsTr("Server")
    footerLines: [qsTr("A server on another computer is reached only with its certificate verified against the CA certificate chosen here. A socket folder or this computer’s own address needs none.")]

    component FieldRow: FormRow {
        id: fieldRow
        property alias text: field.text
        property alias placeholder: field.placeholderText
        property alias echoMode: field.echoMode
        property alias field: field
        property real fieldWidth: 260
        signal edited(string text)
        TextField {
            id: field
            objectName: fieldRow.objectName + "Field"
            width: fieldRow.fieldWidth
            font.pixelSize: Theme.bodySize
            Accessible.name: fieldRow.label
            // Qt Quick names a password field with nothing, whatever the line above says: the element of
            // installPasswordFieldAccessibility names it with this.
            property string accessibleLabel: fieldRow.label
            onTextEdited: fieldRow.edited(text)
        }
    }

    FieldRow {
        objectName: "host"
        first: true
        label: qsTr("Host or socket folder")
        placeholder: "/run/postgresql"
        text: section.server.host
        onEdited: text => section.server.host = text
    }
    FieldRow {
        objectName: "port"
        label: qsTr("Port")
        fieldWidth: 80
        placeholder: "5432"
        text: section.server.port
        field.inputMethodHints: Qt.ImhDigitsOnly
        onEdited: text => section.server.port = text
    }
    FieldRow {
        objectName: "database"
        label: qsTr("Database")
        text: section.server.database
        onEdited: text => section.server.database = text
    }
    FieldRow {
        objectName: "role"
        label: qsTr("Role")
        text: section.server.role
        onEdited: text => section.server.role = text
    }
    FieldRow {
        id: passwordRow
        objectName: "password"
        label: qsTr("Password")
        echoMode: TextInput.Password
        placeholder: section.server.hasPassword ? qsTr("Stored in your keyring") : ""
        onEdited: text => section.server.passwordEdited = text !== ""
    }
    FormRow {
        objectName: "caFileRow"
        label: qsTr("CA certificate")
        note: section.server.caFile
        Row {
            spacing: 8
            Button {
                objectName: "chooseCAFileButton"
                text: qsTr("Choose…")
                onClicked: section.server.chooseCAFile()
                Accessible.onPressAction: if (enabled) clicked()
            }
            Button {
                objectName: "clearCAFileButton"
                visible: section.server.caFile !== ""
                text: qsTr("Clear")
                onClicked: section.server.caFile = ""
                Accessible.onPressAction: if (enabled) clicked()
            }
        }
    }

    Item {
        objectName: "saveRow"
        width: parent ? parent.width : 0
        implicitHeight: saveLine.implicitHeight + 16
        Rectangle {
            x: 12
            width: parent.width - 24
            height: 1
            color: Theme.withOpacity(Theme.primary, 0.08)
        }
        RowLayout {
            id: saveLine
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Label {
                objectName: "serverNote"
                Layout.fillWidth: true
                text: section.server.error !== "" ? section.server.error : section.server.notice
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                color: section.server.error !== "" ? Theme.appAmber : Theme.secondary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Button {
                objectName: "saveServerButton"
                text: qsTr("Save")
                enabled: section.server.canSave
                onClicked: {
                    section.server.save(passwordRow.text)
                    passwordRow.text = ""
                }
                Accessible.onPressAction: if (enabled) clicked()
            }
        }
    }
}
