import QtQuick

// A stand-in for Appearance: the stored word, and the choices handed to it.
QtObject {
    property string appearance: "system"
    property var chosen: []
    function setAppearance(raw) {
        chosen = chosen.concat([raw])
        appearance = raw === "light" || raw === "dark" ? raw : "system"
    }
}
