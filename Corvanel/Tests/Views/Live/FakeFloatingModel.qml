import QtQuick

// The floating captions model as the views read it, counting the actions they call.
QtObject {
    property string stage: "card"
    property size size: Qt.size(360, 280)
    property bool isHovered: false
    property point anchor: Qt.point(1, 0.5)
    property real animationSpring: 0
    property real animationDamping: 0
    property real hoverDuration: 0
    property var calls: ({})

    function count(name) { var c = calls; c[name] = (c[name] || 0) + 1; calls = c }
    function timesCalled(name) { return calls[name] || 0 }
    function collapseCard() { count("collapse") }
    function expandPill() { count("expand") }
    function closeCard() { count("close") }
    function stopRecording() { count("stop") }
    function togglePauseRecording() { count("togglePause") }
    function openRecording() { count("open") }
    function endDrag() { count("dragEnded") }
}
