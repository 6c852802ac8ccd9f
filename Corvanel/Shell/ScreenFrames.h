#pragma once
#include "CorvanelCore/Foundation/ScreenRect.h"

#include <QRectF>

class QScreen;

namespace corvanel {

// The floating panels are placed in bottom-left screen coordinates; Qt's desktop is top-left, with its
// origin at the primary screen's top-left corner. Frames cross between the two here and nowhere else, so
// y is flipped about the primary screen's height, as on a desktop whose origin is that screen's bottom-left.
// On Wayland a client cannot place its own window, so these frames take effect on X11 only.
class ScreenFrames {
public:
    static ScreenRect fromQt(const QRectF& rect, double primaryHeight);
    static QRectF toQt(const ScreenRect& rect, double primaryHeight);
    // The screen's usable area (without panels and docks), bottom-left.
    static ScreenRect visibleArea(const QScreen& screen);
};

} // namespace corvanel
