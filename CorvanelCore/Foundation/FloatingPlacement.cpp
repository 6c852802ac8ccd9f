#include "CorvanelCore/Foundation/FloatingPlacement.h"
#include <algorithm>

namespace corvanel {

namespace {

// Snaps one axis: the low edge is tested first, and a panel beyond an edge counts as near it.
double snapped(double low, double high, double innerLow, double innerHigh, double length) {
    if (low - innerLow < FloatingPlacement::reach) {
        return innerLow;
    }
    if (innerHigh - high < FloatingPlacement::reach) {
        return innerHigh - length;
    }
    return low;
}

double third(double middle, double start, double length) {
    double p = middle - start;
    if (length > 1) {
        p /= length;
    }
    if (p < 1.0 / 3.0) {
        return 0;
    }
    if (p > 2.0 / 3.0) {
        return 1;
    }
    return 0.5;
}

double fraction(double low, double innerLow, double room) {
    if (room <= 0.5) {
        return 0.5;
    }
    double value = (low - innerLow) / room;
    if (value <= 0) {
        return 0;
    }
    return value > 1 ? 1 : value;
}

} // namespace

JsonValue FloatingPlacement::Place::json() const {
    JsonValue value = JsonValue::object();
    value["x"] = x;
    value["y"] = y;
    return value;
}

FloatingPlacement::Place FloatingPlacement::Place::decoded(const JsonValue& value) {
    JsonObject object(value);
    return {object.number("x"), object.number("y")};
}

ScreenRect FloatingPlacement::clamped(const ScreenRect& frame, const ScreenRect& bounds) {
    double width = std::min(frame.width, bounds.width);
    double height = std::min(frame.height, bounds.height);
    double x = std::min(std::max(frame.minX(), bounds.minX()), bounds.maxX() - width);
    double y = std::min(std::max(frame.minY(), bounds.minY()), bounds.maxY() - height);
    return {x, y, width, height};
}

ScreenRect FloatingPlacement::rest(const ScreenRect& frame, const ScreenRect& visible) {
    ScreenRect inner = visible.insetBy(inset);
    double x = snapped(frame.minX(), frame.maxX(), inner.minX(), inner.maxX(), frame.width);
    double y = snapped(frame.minY(), frame.maxY(), inner.minY(), inner.maxY(), frame.height);
    return clamped({x, y, frame.width, frame.height}, inner);
}

FloatingPlacement::Anchor FloatingPlacement::anchor(const ScreenRect& frame, const ScreenRect& visible) {
    return {third(frame.midX(), visible.minX(), visible.width), third(frame.midY(), visible.minY(), visible.height)};
}

ScreenRect FloatingPlacement::resize(const ScreenRect& old, const ScreenSize& size, const Anchor& anchor,
                                     const ScreenRect& visible) {
    double x = old.minX() + anchor.x * (old.width - size.width);
    double y = old.minY() + anchor.y * (old.height - size.height);
    return clamped({x, y, size.width, size.height}, visible.insetBy(inset));
}

FloatingPlacement::Place FloatingPlacement::place(const ScreenRect& frame, const ScreenRect& visible) {
    ScreenRect inner = visible.insetBy(inset);
    return {fraction(frame.minX(), inner.minX(), inner.width - frame.width),
            fraction(frame.minY(), inner.minY(), inner.height - frame.height)};
}

ScreenRect FloatingPlacement::glass(const ScreenSize& size, const Place& place, const ScreenRect& visible) {
    ScreenRect inner = visible.insetBy(inset);
    double x = inner.minX() + std::clamp(place.x, 0.0, 1.0) * std::max(inner.width - size.width, 0.0);
    double y = inner.minY() + std::clamp(place.y, 0.0, 1.0) * std::max(inner.height - size.height, 0.0);
    return clamped({x, y, size.width, size.height}, inner);
}

} // namespace corvanel
