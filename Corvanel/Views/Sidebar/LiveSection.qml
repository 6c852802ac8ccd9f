import QtQuick
import Corvanel

// The first section of both sidebar lists: the live recording's row, from the moment a recording starts
// until it is saved; nothing at all while idle.
//
// `session` is what LiveSessionRow reads; `isSelected` is whether the list's selection is the live page.
Item {
    id: root

    property var session: null
    property bool isSelected: false
    // Whatever holds the keys on the row's behalf (see LiveSessionRow).
    property Item focusHolder: null
    property bool reduceMotion: Motion.reduced
    readonly property bool shows: session !== null && session.phase !== "idle"
    signal activated()

    visible: shows
    implicitWidth: row.implicitWidth
    implicitHeight: shows ? row.implicitHeight : 0

    LiveSessionRow {
        id: row
        objectName: "liveRow"
        width: root.width
        visible: root.shows
        session: root.session
        isSelected: root.isSelected
        focusHolder: root.focusHolder
        reduceMotion: root.reduceMotion
        onActivated: root.activated()
    }
}
