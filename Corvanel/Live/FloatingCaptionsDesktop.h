#pragma once

#ifndef Q_MOC_RUN
#include "Corvanel/Live/FloatingCaptions.h"
#include "Corvanel/Live/FloatingCaptionsModel.h"
#include "CorvanelCore/Foundation/ScreenRect.h"
#include <functional>
#endif

class QQmlEngine;

namespace corvanel {

// Binds the floating captions to this desktop: the window gets a prompt panel drawing the card's views,
// Qt's screens, the main queue's clock, the desktop's reduce-motion setting, and sizes measured from the
// views off screen.
class FloatingCaptionsDesktop {
public:
    FloatingCaptionsDesktop() = delete;

    static constexpr const char* rootView = "qrc:/qt/qml/Corvanel/Views/Live/FloatingCaptionsRoot.qml";
    static constexpr const char* measureView = "qrc:/qt/qml/Corvanel/Views/Live/FloatingCaptionsMeasure.qml";

    // `engine` is asked when the window is first made; the engine outlives the windows.
    static FloatingCaptions::WindowFactory windows(std::function<QQmlEngine*()> engine);
    // The fitting size of the measuring view for the stage within 600 × 200, each side taken up to the
    // next whole point.
    static ScreenSize measure(QQmlEngine& engine, FloatingCaptionsModel::Stage stage);
};

} // namespace corvanel
