import QtQuick
import QtQuick.Controls
import Corvanel

// The Developer pane: command-line access, the agents' skills, the "corvanel" command and a cheat sheet
// of commands. The sections past the toggle are there only while access is on.
SettingsForm {
    id: pane

    // A DeveloperSettings.
    required property var developer
    property bool reduceMotion: Motion.reduced
    readonly property var agents: [
        {key: "claudeCode", name: "Claude Code"},
        {key: "codex", name: "Codex"},
        {key: "other", name: qsTr("Other Agents")}
    ]

    objectName: "pane"

    // The pane reads the disk whenever it comes on screen: when its tab is shown and when its window is.
    Component.onCompleted: developer.appear()
    Connections {
        target: pane.Window.window
        function onVisibleChanged() {
            if (pane.Window.window.visible)
                pane.developer.appear()
        }
    }

    FormSection {
        objectName: "accessSection"
        footerLines: [qsTr("Lets AI agents and scripts on this computer search and read your transcripts, but not change them or play the audio. An agent may send what it reads to its servers.")]

        FormRow {
            first: true
            label: qsTr("Command-line access")
            ToggleSwitch {
                objectName: "accessToggle"
                text: qsTr("Command-line access")
                width: 40
                height: 24
                checked: pane.developer.allowsCommandLine
                enabled: pane.developer.hasLibraryRoot
                reduceMotion: pane.reduceMotion
                onToggled: pane.developer.setCommandLineAccess(!checked)
            }
        }
    }

    // The two sections that access opens, coming and going together.
    Column {
        objectName: "accessSections"
        width: parent ? parent.width : 0
        spacing: pane.spacing
        opacity: pane.developer.allowsCommandLine ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: !pane.reduceMotion
            SpringAnimation { spring: Theme.formSpring.spring; damping: Theme.formSpring.damping; epsilon: 0.01 }
        }

        FormSection {
            objectName: "agentsSection"
            header: qsTr("AI Agents")
            footerLines: [pane.developer.canInstall
                          ? qsTr("Install puts Corvanel’s skill where the agent looks for skills. For another agent, paste the prompt into a chat with it.")
                          : qsTr("Paste a prompt into a chat with that agent. It learns the commands and keeps them as a skill.")]

            Repeater {
                model: pane.agents

                FormRow {
                    id: agentRow
                    required property var modelData
                    required property int index
                    readonly property bool installs: pane.developer.canInstall && modelData.key !== "other"
                    readonly property string skill: pane.developer.skills[modelData.key] || "missing"

                    objectName: "agentRow-" + modelData.key
                    first: index === 0
                    label: modelData.name

                    Loader {
                        objectName: "control"
                        sourceComponent: !agentRow.installs ? promptButton
                                       : agentRow.skill === "installed" ? installedLabel : skillButton
                        Component {
                            id: skillButton
                            Button {
                                objectName: "skillButton"
                                text: agentRow.skill === "outdated" ? qsTr("Update") : qsTr("Install")
                                onClicked: pane.developer.installSkill(agentRow.modelData.key)
                            }
                        }
                        Component {
                            id: promptButton
                            CopyButton {
                                objectName: "promptButton"
                                feedback: pane.developer.makeCopyFeedback()
                                title: qsTr("Copy Prompt")
                                copyText: pane.developer.prompts[agentRow.modelData.key] || ""
                                reduceMotion: pane.reduceMotion
                            }
                        }
                    }
                }
            }
        }

        FormSection {
            objectName: "terminalSection"
            header: qsTr("Terminal")
            footerLines: pane.developer.canInstall
                         ? [qsTr("Add --json to any command for JSON.")]
                         : [qsTr("Paste the line into a terminal once to add the corvanel command."),
                            qsTr("Add --json to any command for JSON.")]

            FormRow {
                objectName: "commandRow"
                visible: pane.developer.canInstall
                first: true
                label: "corvanel"
                monospacedLabel: true
                note: pane.developer.installError
                noteColor: Theme.appAmber

                Loader {
                    objectName: "control"
                    sourceComponent: pane.developer.commandInstalled ? installedLabel : commandButton
                    Component {
                        id: commandButton
                        Button {
                            objectName: "commandButton"
                            text: qsTr("Install")
                            onClicked: pane.developer.addCommand()
                        }
                    }
                }
            }
            FormRow {
                objectName: "pasteRow"
                visible: !pane.developer.canInstall
                first: true
                label: qsTr("Add the corvanel command")

                Loader {
                    active: !pane.developer.canInstall
                    sourceComponent: CopyButton {
                        objectName: "pasteButton"
                        feedback: pane.developer.makeCopyFeedback()
                        title: qsTr("Copy")
                        copyText: pane.developer.commandLine
                        reduceMotion: pane.reduceMotion
                    }
                }
            }

            Repeater {
                model: pane.developer.cheats

                FormRow {
                    required property var modelData
                    required property int index
                    objectName: "cheat-" + index
                    label: qsTr(modelData.title)

                    TextEdit {
                        objectName: "command"
                        readOnly: true
                        selectByMouse: true
                        // A long path wraps instead of pushing the title out of the row.
                        width: Math.min(implicitWidth, 380)
                        wrapMode: TextEdit.Wrap
                        text: modelData.command
                        font.family: "monospace"
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondary
                        selectionColor: Theme.withOpacity(Theme.appDeepTeal, 0.35)
                        selectedTextColor: Theme.primary
                    }
                }
            }
        }
    }

    Component {
        id: installedLabel
        InstalledLabel { objectName: "installedLabel" }
    }
}
