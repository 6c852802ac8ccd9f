#include "CorvanelCore/Foundation/PromptPlacement.h"

namespace corvanel {

ScreenRect PromptPlacement::frame(const std::vector<ScreenRect>& others, const ScreenRect& proposed, double margin,
                                  const ScreenRect& visible) {
    double y = proposed.minY();
    // Each step clears at least one frame, so there are never more steps than frames.
    for (std::size_t step = 0; step < others.size(); ++step) {
        ScreenRect probe = ScreenRect{proposed.minX(), y, proposed.width, proposed.height}.insetBy(margin);
        const ScreenRect* lowest = nullptr;
        for (const ScreenRect& other : others) {
            if (other.intersects(probe) && (lowest == nullptr || other.minY() < lowest->minY())) {
                lowest = &other;
            }
        }
        if (lowest == nullptr) {
            break;
        }
        // The card's top edge 8 points below the lowest frame it hit.
        y = lowest->minY() - 8 - proposed.height + margin;
    }
    if (y + margin < visible.minY()) {
        y = proposed.minY();
    }
    return {proposed.minX(), y, proposed.width, proposed.height};
}

} // namespace corvanel
