import QtQuick
import Corvanel

// The accessibility guide's card in its floating panel: the application's icon, what to do, "Turn On"
// and "Open Settings…", and a close button; "Allowed" once accessibility is in force. It comes in and
// goes out with the guide's `isShown` and flashes teal at every change of `flashes`.
Item {
    id: root

    required property var guide
    property var panel: null
    readonly property var model: guide.model
    property bool reduceMotion: Motion.reduced

    // The card's margin inside the panel (the guide places the panel with it).
    readonly property real margin: 16
    width: 392
    height: card.implicitHeight + 2 * margin

    // The flash: a teal wash behind the card, and a small pulse of it.
    property real tint: 0
    property real pulse: 1
    Connections {
        target: root.model
        function onFlashesChanged() { flash.restart() }
    }
    ParallelAnimation {
        id: flash
        SequentialAnimation {
            NumberAnimation { target: root; property: "tint"; from: 0; to: 0.65; duration: 120; easing.type: Easing.InOutCubic }
            PauseAnimation { duration: 220 }
            NumberAnimation { target: root; property: "tint"; to: 0; duration: 750; easing.type: Easing.InOutCubic }
        }
        SequentialAnimation {
            NumberAnimation { target: root; property: "pulse"; from: 1; to: root.reduceMotion ? 1 : 1.07; duration: 140; easing.type: Easing.InOutCubic }
            NumberAnimation { target: root; property: "pulse"; to: 1; duration: 600; easing.type: Easing.OutBack; easing.overshoot: 2.2 }
        }
    }

    Item {
        id: card
        objectName: "card"
        x: root.margin
        y: root.margin + (root.model.isShown || root.reduceMotion ? 0 : 10)
        width: 360
        height: implicitHeight
        implicitHeight: row.implicitHeight + 28
        opacity: root.model.isShown ? 1 : 0
        transform: Scale {
            origin.x: card.width / 2
            origin.y: 0
            xScale: root.model.isShown || root.reduceMotion ? 1 : 0.94
            yScale: xScale
            Behavior on xScale { NumberAnimation { duration: root.model.isShown ? 450 : 180; easing.type: root.model.isShown ? Easing.OutBack : Easing.OutQuad } }
        }
        Behavior on opacity { NumberAnimation { duration: root.model.isShown ? 200 : 180; easing.type: Easing.OutQuad } }
        Behavior on y { NumberAnimation { duration: root.model.isShown ? 450 : 180; easing.type: Easing.OutQuad } }

        Rectangle {
            id: glass
            anchors.fill: parent
            radius: 22
            scale: root.pulse
            color: Theme.dark ? Qt.rgba(0.16, 0.16, 0.17, 0.96) : Qt.rgba(0.98, 0.98, 0.98, 0.96)
            border.width: 1
            border.color: Theme.withOpacity(Theme.primary, 0.1)
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.appTeal
                opacity: root.tint
            }
        }

        Row {
            id: row
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 14

            CorvanelRing {
                objectName: "icon"
                width: 44
                height: 44
                light: "off"
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Corvanel")
            }

            Item {
                id: texts
                width: row.width - 44 - row.spacing - (close.visible ? close.width + row.spacing : 0)
                implicitHeight: root.model.isGranted ? allowed.implicitHeight + 26 : instructions.implicitHeight
                height: implicitHeight

                Column {
                    id: instructions
                    objectName: "instructions"
                    width: parent.width
                    spacing: 3
                    visible: opacity > 0
                    opacity: root.model.isGranted ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: 250 } }

                    Text {
                        width: parent.width
                        text: qsTr("Turn on accessibility for this desktop")
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    Text {
                        width: parent.width
                        text: qsTr("Meeting apps can then show Corvanel who’s speaking. Apps started before it was on may need a restart to appear.")
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.secondary
                    }
                    Item { width: 1; height: 5 }
                    Row {
                        spacing: 8
                        Pressable {
                            id: turnOn
                            objectName: "turnOnButton"
                            text: qsTr("Turn On")
                            implicitWidth: turnOnLabel.implicitWidth + 22
                            implicitHeight: turnOnLabel.implicitHeight + 8
                            width: implicitWidth
                            height: implicitHeight
                            onClicked: root.guide.turnOn()
                            Rectangle {
                                anchors.fill: parent
                                radius: 6
                                color: Qt.darker(Theme.appTeal, turnOn.pressed ? 1.25 : turnOn.hovered ? 1.1 : 1)
                            }
                            Text {
                                id: turnOnLabel
                                anchors.centerIn: parent
                                text: turnOn.text
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: "white"
                            }
                        }
                        PanelButton {
                            objectName: "openSettingsButton"
                            visible: root.guide.canOpenSettings
                            text: qsTr("Open Settings…")
                            height: turnOn.height
                            onClicked: root.guide.openSettings()
                        }
                    }
                }

                Row {
                    id: allowed
                    objectName: "allowed"
                    spacing: 6
                    anchors.verticalCenter: parent.verticalCenter
                    visible: opacity > 0
                    opacity: root.model.isGranted ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 250 } }
                    Symbol {
                        name: "checkmark.circle.fill"
                        pointSize: 14
                        color: Theme.appTeal
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: qsTr("Allowed")
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.appTeal
                    }
                }
            }

            Pressable {
                id: close
                objectName: "closeButton"
                visible: !root.model.isGranted
                width: 18
                height: 18
                text: qsTr("Close")
                onClicked: root.guide.dismiss()
                HoverTip { target: close; text: qsTr("Close"); shown: close.hovered }
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    pointSize: 9
                    color: Theme.secondary
                }
            }
        }
    }
}
