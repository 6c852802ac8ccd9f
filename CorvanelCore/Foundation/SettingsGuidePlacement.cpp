#include "CorvanelCore/Foundation/SettingsGuidePlacement.h"
#include <algorithm>
#include <cmath>

namespace corvanel {

ScreenRect SettingsGuidePlacement::frame(const ScreenRect& window, const ScreenSize& guide, double margin,
                                         const ScreenRect& visible) {
    double y = window.minY() - 8 - guide.height + margin;
    if (y < visible.minY()) {
        y = window.minY() + 8 - margin;
    }
    double left = window.minX() + std::min(window.width * 0.32, 230.0);
    double x = left + (window.maxX() - left - guide.width) * 0.5;
    x = std::min(std::max(x, visible.minX()), visible.maxX() - guide.width);
    y = std::min(std::max(y, visible.minY()), visible.maxY() - guide.height);
    return {x, y, guide.width, guide.height};
}

ScreenPoint SettingsGuidePlacement::flight(const ScreenPoint& start, const ScreenPoint& end, double progress) {
    // The comparison form also sends NaN to the start.
    double t = progress > 0 ? std::min(progress, 1.0) : 0.0;
    double s = 1 - std::pow(1 - t, 3);
    double distance = std::hypot(end.x - start.x, end.y - start.y);
    ScreenPoint control{(start.x + end.x) / 2, (start.y + end.y) / 2 + distance * 0.25};
    double a = (1 - s) * (1 - s);
    double b = 2 * s * (1 - s);
    double c = s * s;
    return {a * start.x + b * control.x + c * end.x, a * start.y + b * control.y + c * end.y};
}

ScreenRect SettingsGuidePlacement::appKitFrame(const ScreenRect& rectangle, double height) {
    return {rectangle.minX(), height - rectangle.maxY(), rectangle.width, rectangle.height};
}

} // namespace corvanel
