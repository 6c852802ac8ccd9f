import QtQuick
import Corvanel

// The row that reports the meeting folders the library could not open, and shows them in the file
// manager when chosen. Its tooltip names each folder with its reason.
//
// `issues` is a list of {folder (the folder's name), reason (its words)}; `actions` is anything with
// `showIssuesInFiles()`.
Pressable {
    id: root

    property var issues: []
    property var actions: null

    readonly property int count: issues ? issues.length : 0
    readonly property string headline: count === 1 ? qsTr("1 meeting can’t be opened")
                                                    : qsTr("%1 meetings can’t be opened").arg(count)
    readonly property string note: qsTr("Files were left untouched. Show in Files")
    readonly property string help: {
        var lines = []
        for (var i = 0; i < count; ++i)
            lines.push(issues[i].folder + ": " + qsTr(issues[i].reason))
        return lines.join("\n")
    }

    implicitWidth: 260
    implicitHeight: label.implicitHeight + 6
    Accessible.role: Accessible.Button
    Accessible.name: headline + ", " + note
    Accessible.description: help

    onClicked: if (root.actions) root.actions.showIssuesInFiles()

    Row {
        id: label
        y: 3
        width: root.width
        spacing: 8
        Symbol {
            objectName: "symbol"
            name: "exclamationmark.triangle.fill"
            color: Theme.appAmber
            pointSize: Theme.calloutSize
        }
        Column {
            width: label.width - Theme.calloutSize - label.spacing
            spacing: 2
            Text {
                objectName: "headline"
                width: parent.width
                text: root.headline
                elide: Text.ElideRight
                font.pixelSize: Theme.calloutSize
                font.weight: Font.Medium
                color: Theme.primary
                Accessible.ignored: true
            }
            Text {
                objectName: "note"
                width: parent.width
                text: root.note
                wrapMode: Text.Wrap
                font.pixelSize: Theme.captionSize
                color: Theme.secondary
                Accessible.ignored: true
            }
        }
    }

    HoverTip { objectName: "tip"; target: root; text: root.help; shown: root.hovered }
}
