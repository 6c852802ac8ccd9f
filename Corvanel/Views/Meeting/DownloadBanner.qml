import QtQuick
import QtQuick.Layouts
import Corvanel

// The banner while the meeting's recording comes down from the sync server, with how much has arrived.
BannerSurface {
    id: root

    property real progress: 0

    fill: Theme.withOpacity(Theme.appTeal, 0.07)
    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Downloading the recording from your sync server")
    Accessible.description: Texts.percent(progress)
    // The value a screen reader reads ("25%").
    readonly property string accessibleValue: Texts.percent(progress)

    Symbol {
        Layout.alignment: Qt.AlignVCenter
        name: "icloud.and.arrow.down"
        color: Theme.appTeal
        pointSize: 18
    }

    Column {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 5
        Text {
            objectName: "heading"
            text: qsTr("Downloading the recording from your sync server")
            font.pixelSize: Theme.calloutSize
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        ProgressLine {
            objectName: "progressLine"
            width: parent.width
            height: 3
            fraction: root.progress
            tint: Theme.appTeal
            track: Theme.withOpacity(Theme.primary, 0.08)
        }
    }
}
