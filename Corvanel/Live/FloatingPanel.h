#pragma once

#include "CorvanelCore/Foundation/ScreenRect.h"

#include <functional>

namespace corvanel {

// The floating window that a floating view is drawn in, as the code that places and animates it sees it:
// a frame in bottom-left screen points, an alpha, and its order on screen. Main thread.
class FloatingPanel {
public:
    virtual ~FloatingPanel() = default;

    virtual bool isVisible() const = 0;
    virtual ScreenRect frame() const = 0;
    virtual void setFrame(const ScreenRect& frame) = 0;
    // Glides to `frame` over `seconds` (at once for 0).
    virtual void moveFrame(const ScreenRect& frame, double seconds) = 0;
    virtual double alpha() const = 0;
    // Fades from the alpha it has to `alpha` over `seconds`, easing in or out; `done` runs once the fade
    // has ended, and not when a later fade or `setAlpha` took its place.
    virtual void fadeAlpha(double alpha, double seconds, bool easesIn, std::function<void()> done = {}) = 0;
    virtual void setAlpha(double alpha) = 0;
    // Shows the panel above other windows without taking the focus.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;

    // Told true when the pointer enters the panel and false when it leaves, only on a real change.
    std::function<void(bool)> onHoverChange;
    // Resets what the hover tracker believes, as when the panel hides under a resting pointer.
    virtual void resetHover() = 0;
};

} // namespace corvanel
