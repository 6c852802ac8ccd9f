#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>

namespace corvanel::platform::x11 {

// The atom of a name, or XCB_ATOM_NONE when the server does not answer.
xcb_atom_t atom(xcb_connection_t* connection, const char* name);

// A request about a mapped window to the window manager, which takes them only as client messages to the
// root. The caller flushes.
void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                const std::array<std::uint32_t, 5>& data);

} // namespace corvanel::platform::x11
