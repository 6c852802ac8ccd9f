#pragma once

namespace corvanel::platform {

// Whether a compositing manager runs on an X11 screen: one owns the screen's _NET_WM_CM_S<n> selection, as
// EWMH asks of it. Without one, what a window leaves transparent is drawn black, so windows that rely on
// transparency must draw an opaque shape of their own.
//
// `connection` is the application's xcb connection (an `xcb_connection_t*`), `screen` the screen's number.
// Call on the thread that owns the connection (the GUI thread).
class X11Compositing {
public:
    X11Compositing() = delete;

    static bool managerRuns(void* connection, int screen);
};

} // namespace corvanel::platform
