#pragma once
#include "CorvanelCore/Foundation/ScreenRect.h"

namespace corvanel {

// Where the accessibility permission guide stands beside the settings window, and the arc it flies along to
// get there. Frames are bottom-left; the guide's frame carries a transparent margin around its card.
class SettingsGuidePlacement {
public:
    // Below the window, or over its bottom edge when there is no room below; centred right of the window's
    // first 32 % (at most 230 points), and kept on the visible area.
    static ScreenRect frame(const ScreenRect& window, const ScreenSize& guide, double margin, const ScreenRect& visible);
    // A point along an eased quadratic arc that bows upward by a quarter of the distance.
    static ScreenPoint flight(const ScreenPoint& start, const ScreenPoint& end, double progress);
    // Converts between bottom-left and top-left screen coordinates for a screen or desktop of the given
    // height; the conversion is its own inverse.
    static ScreenRect appKitFrame(const ScreenRect& rectangle, double height);
};

} // namespace corvanel
