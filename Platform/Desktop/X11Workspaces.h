#pragma once

#include <cstdint>
#include <optional>

namespace corvanel::platform {

// Puts an X11 window on every workspace, as EWMH window managers understand it: the window's
// _NET_WM_DESKTOP set to 0xFFFFFFFF before it is mapped, and for a mapped window the same request sent to
// the root window, with the sticky state added. Qt has no window flag for this.
//
// `connection` is the application's xcb connection (an `xcb_connection_t*`), `window` the window's id.
// Call on the thread that owns the connection (the GUI thread).
class X11Workspaces {
public:
    X11Workspaces() = delete;

    static constexpr std::uint32_t allWorkspaces = 0xFFFFFFFF;

    static void showOnEveryWorkspace(void* connection, std::uint32_t window);
    // Asks the window manager to leave a mapped window out of the taskbar and the pager, as a floating
    // panel is.
    static void keepOffTaskbar(void* connection, std::uint32_t window);
    // The window's _NET_WM_DESKTOP; none when it has none.
    static std::optional<std::uint32_t> workspace(void* connection, std::uint32_t window);
};

} // namespace corvanel::platform
