import QtQuick
import Corvanel

// The ring while a recording runs: a full circle whose five bars follow the last five moments of the
// recording's sound (the newest in the centre), with the red recording light and its pulse, or the amber
// light while paused.
CorvanelRing {
    id: root

    property LevelHistory history: null
    property bool isPaused: false

    progress: undefined
    spins: false
    bars: "levels"
    levels: feed.levels
    light: isPaused ? "amber" : "recording"
    thickness: 0.11

    LiveRingLevels {
        id: feed
        history: root.history
    }
}
