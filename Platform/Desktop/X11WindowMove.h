#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace corvanel::platform {

// A window moved by an EWMH window manager's own move (_NET_WM_MOVERESIZE), from the point where the
// button went down. Qt's own request names the pointer as the application last saw it, which on a busy
// application can be far along the drag: the window then follows the pointer that far behind. Naming the
// press keeps the point that was pressed under the pointer.
//
// `connection` is the application's xcb connection (an `xcb_connection_t*`), `window` the window's id.
// Call on the thread that owns the connection (the GUI thread).
class X11WindowMove {
public:
    X11WindowMove() = delete;

    // Releases the application's hold on the pointer and asks the window manager to move `window` with the
    // first button, as pressed at `rootX`, `rootY` (root window coordinates). False, asking nothing, when
    // the window manager does not move windows on request.
    static bool start(void* connection, std::uint32_t window, int rootX, int rootY);
    // Whether the first pointer button is down now. The window manager holds the pointer while it moves a
    // window, so the application never hears the release; the move lasts as long as the button is down.
    static bool primaryButtonDown(void* connection);
    // Where the window's top-left corner is on the root window now, as the X server has it. A window
    // manager may tell the application where it moved a window only once the move is over.
    static std::optional<std::pair<int, int>> position(void* connection, std::uint32_t window);
};

} // namespace corvanel::platform
