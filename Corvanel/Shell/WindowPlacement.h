#pragma once

#include <QRect>
#include <QSize>

#include <optional>

class QWindow;

namespace corvanel {

// Where a secondary window (Settings, the onboarding) first shows: centred over the window it belongs to
// while that one is on screen, else centred on the screen, and kept inside the screen's usable area so
// that its buttons show. Without a window manager nothing else would place it: it would open at the
// screen's corner, over whatever is there.
class WindowPlacement {
public:
    // The frame of a window of `size` over `parent` (or the middle of `available` without one), moved
    // inside `available` where it would cross its edges; a window larger than the area keeps its top left.
    static QRect centred(const QSize& size, const std::optional<QRect>& parent, const QRect& available);
    // Moves `window`, not yet shown, to its centred place over `parent` when that is shown, else over the
    // screen `parent` or the window is on.
    static void centre(QWindow& window, const QWindow* parent);
};

} // namespace corvanel
