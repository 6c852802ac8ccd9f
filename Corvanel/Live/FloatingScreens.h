#pragma once

#include "CorvanelCore/Foundation/ScreenRect.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvanel {

// The screens a floating panel may sit on, in bottom-left points, and whether this desktop lets a client
// place its own windows (a Wayland compositor does not). Main thread.
class FloatingScreens {
public:
    struct Screen {
        ScreenRect frame;
        // Without the desktop's panels and docks.
        ScreenRect visible;
        // Stable for the same monitor across launches; none when the screen cannot be told apart.
        std::optional<std::uint32_t> number;
        bool operator==(const Screen&) const = default;
    };

    virtual ~FloatingScreens() = default;

    // In the system's order, the primary screen first.
    virtual std::vector<Screen> screens() const = 0;
    virtual ScreenPoint pointer() const = 0;
    virtual bool placesWindows() const = 0;

    // The screen under the pointer; the first screen when the pointer is on none.
    std::optional<Screen> screenUnderPointer() const {
        const auto all = screens();
        const ScreenPoint at = pointer();
        for (const auto& screen : all)
            if (screen.frame.contains(at))
                return screen;
        if (!all.empty())
            return all.front();
        return std::nullopt;
    }

    // Screens added, removed or rearranged.
    std::function<void()> onChange;
};

} // namespace corvanel
