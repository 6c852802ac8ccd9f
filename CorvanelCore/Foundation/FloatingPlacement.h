#pragma once
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/ScreenRect.h"
#include <string_view>

namespace corvanel {

// Where a floating panel rests on its screen: snapped to the edges it is dropped near, keeping its corner
// when it changes size, and remembered as fractions of the screen so it returns to the same spot on a
// screen of another size. Stateless; every frame is bottom-left, in points, against the screen's visible area.
class FloatingPlacement {
public:
    // Panels are kept this far inside the visible area's edges.
    static constexpr double inset = 14;
    // A panel dropped closer than this to an edge snaps onto it.
    static constexpr double reach = 36;

    // A position within the inset visible area as fractions: 0 is left or bottom, 1 right or top.
    struct Place {
        double x = 0;
        double y = 0;
        static Place standard() { return {1.0, 0.62}; }
        JsonValue json() const;
        static Place decoded(const JsonValue& value);
        bool operator==(const Place&) const = default;
    };

    // A pair of fractions, each 0, 0.5 or 1: the point of the panel that stays put when it resizes.
    struct Anchor {
        double x = 0;
        double y = 0;
        bool operator==(const Anchor&) const = default;
    };

    static ScreenRect rest(const ScreenRect& frame, const ScreenRect& visible);
    static Anchor anchor(const ScreenRect& frame, const ScreenRect& visible);
    static ScreenRect resize(const ScreenRect& old, const ScreenSize& size, const Anchor& anchor,
                             const ScreenRect& visible);
    static Place place(const ScreenRect& frame, const ScreenRect& visible);
    static ScreenRect glass(const ScreenSize& size, const Place& place, const ScreenRect& visible);
    // Moved inside the bounds, and shrunk only where it is larger than them.
    static ScreenRect clamped(const ScreenRect& frame, const ScreenRect& bounds);
};

} // namespace corvanel
