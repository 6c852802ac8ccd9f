import QtQuick

// A stand-in for the Developer pane's DeveloperSettings: the same properties, settable, and actions that
// count their calls.
QtObject {
    id: fake

    property bool hasLibraryRoot: false
    property bool allowsCommandLine: false
    property bool commandInstalled: false
    property var skills: ({})
    property string installError: ""
    property bool canInstall: true
    readonly property string invocation: "\"/home/ada/.local/bin/corvanel\""
    property var cheats: [
        {title: "Search what was said", command: invocation + " search budget"},
        {title: "What one person said", command: invocation + " search budget --person Linnea"},
        {title: "This week’s meetings", command: invocation + " list --since 7d"},
        {title: "Read a transcript", command: invocation + " show <id>"},
        {title: "Everyone named", command: invocation + " people"},
        {title: "Every command", command: invocation + " help"}
    ]
    property var prompts: ({claudeCode: "prompt for Claude Code", codex: "prompt for Codex", other: "prompt for others"})
    property string commandLine: "mkdir -p '/home/ada/.local/bin/' && ln -sfn \"/usr/bin/corvanel\" '/home/ada/.local/bin/corvanel'"

    property var calls: []
    property var copied: []

    function appear() { calls = calls.concat(["appear"]); hasLibraryRoot = true }
    function refresh() { calls = calls.concat(["refresh"]) }
    function setCommandLineAccess(on) { calls = calls.concat(["access " + on]); allowsCommandLine = on }
    function addCommand() { calls = calls.concat(["addCommand"]) }
    function installSkill(agent) { calls = calls.concat(["installSkill " + agent]) }

    property Component feedbackComponent: QtObject {
        property bool copied: false
        function copy(text) { fake.copied = fake.copied.concat([text]); copied = true }
    }
    function makeCopyFeedback() { return feedbackComponent.createObject(fake) }
}
