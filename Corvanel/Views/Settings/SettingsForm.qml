import QtQuick
import QtQuick.Controls
import Corvanel

// A pane's grouped form: its sections stacked from the top with room around them, scrolling when they
// outgrow the pane.
ScrollView {
    id: form

    default property alias sections: column.data
    spacing: 18

    objectName: "settingsForm"
    contentWidth: availableWidth
    clip: true

    Column {
        id: column
        x: 24
        y: 18
        width: form.availableWidth - 48
        spacing: form.spacing
        // The bottom margin, so the last footer clears the edge when scrolled to the end.
        bottomPadding: 18
    }
}
