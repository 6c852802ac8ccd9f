import QtQuick
import Corvanel

// What the window lays out off screen to size the pill and the saving pill: fixed placeholder text, one
// digit wider than the pill's fallback, and no sound.
Item {
    id: root

    property string stage: "pill"

    implicitWidth: stage === "saving" ? saving.implicitWidth : pill.implicitWidth
    implicitHeight: 34

    PillLayout {
        id: pill
        visible: root.stage !== "saving"
        timeText: "00:00"
    }
    SavingPill {
        id: saving
        visible: root.stage === "saving"
    }
}
