import QtQuick
import QtQuick.Controls
import Corvanel

// The one onboarding window: fixed at its content's size, centred; closing it by any means ends the run.
ApplicationWindow {
    id: window

    required property var onboarding

    title: qsTr("Welcome to Corvanel")
    width: 640
    height: 580
    minimumWidth: 640
    maximumWidth: 640
    minimumHeight: 580
    maximumHeight: 580
    color: Theme.appCanvas

    OnboardingView {
        id: view
        anchors.fill: parent
        onboarding: window.onboarding
    }
}
