#pragma once

#include <algorithm>

namespace corvanel {

// A point, size and rectangle in points on a screen whose origin is at the bottom left and whose y grows
// upward, as the floating panels' placement reckons them. Qt's screens are top-left: callers convert at the
// Qt boundary with `SettingsGuidePlacement::appKitFrame`.
struct ScreenPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenSize {
    double width = 0;
    double height = 0;
    bool operator==(const ScreenSize&) const = default;
};

struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    ScreenSize size() const { return {width, height}; }
    // Smaller by `amount` on every side.
    ScreenRect insetBy(double amount) const { return {x + amount, y + amount, width - 2 * amount, height - 2 * amount}; }
    // Closed at the bottom and left edges, open at the top and right, so that a point on the line between two
    // screens is on one of them.
    bool contains(ScreenPoint point) const {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }
    // The area both frames cover; 0 for frames that only touch or are apart.
    double overlapArea(const ScreenRect& other) const {
        const double overlapWidth = std::min(maxX(), other.maxX()) - std::max(minX(), other.minX());
        const double overlapHeight = std::min(maxY(), other.maxY()) - std::max(minY(), other.minY());
        return overlapWidth > 0 && overlapHeight > 0 ? overlapWidth * overlapHeight : 0;
    }
    // Open on every edge: frames that only touch do not intersect.
    bool intersects(const ScreenRect& other) const {
        return width > 0 && height > 0 && other.width > 0 && other.height > 0 && minX() < other.maxX() &&
               other.minX() < maxX() && minY() < other.maxY() && other.minY() < maxY();
    }
    bool operator==(const ScreenRect&) const = default;
};

} // namespace corvanel
