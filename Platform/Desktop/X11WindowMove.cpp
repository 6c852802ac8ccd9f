/*
 * Hands the drag of a window to the window manager, then lets the caller follow it by asking the X
 * server where the window is and whether the button is still down. No state is kept between calls,
 * so the root window and the atoms are looked up anew when needed. The replies are waited for, and
 * a missing one ends as false or an empty optional.
 */
#include "Platform/Desktop/X11WindowMove.h"

#include "Platform/Desktop/X11Requests.h"

#include <cstdlib>

namespace corvanel::platform {

using x11::atom;

namespace {

// Passing no error pointer makes xcb drop the error, so a window that no longer exists simply
// gives no reply and ends as XCB_WINDOW_NONE.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    xcb_window_t root = tree->root;
    std::free(tree);
    return root;
}

// Whether the window manager lists `wanted` among what it supports (_NET_SUPPORTED on the root).
bool supports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    // An atom of none must not reach the search; callers rely on this and pass the result of
    // atom() unchecked.
    if (supported == XCB_ATOM_NONE || wanted == XCB_ATOM_NONE)
        return false;
    // Offset and length count 32-bit units, so this reads up to 4096 atoms.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    if (!reply)
        return false;
    bool found = false;
    // A property that is not set comes back with format 0, which leaves the answer false.
    if (reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes four: 240 bytes are 60 atoms.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    std::free(reply);
    return found;
}

} // namespace

// All checks come before the pointer is released, so a false return leaves the press with the
// application. True means that the request was sent, not that the window has moved. Negative
// coordinates travel as two's complement: -5 becomes 0xFFFFFFFB.
bool X11WindowMove::start(void* opaque, std::uint32_t window, int rootX, int rootY) {
    auto* connection = static_cast<xcb_connection_t*>(opaque);
    if (!connection || window == 0)
        return false;
    const xcb_atom_t moveResize = atom(connection, "_NET_WM_MOVERESIZE");
    const xcb_window_t root = rootOf(connection, window);
    if (root == XCB_WINDOW_NONE || !supports(connection, root, moveResize))
        return false;
    // The window manager can only take the pointer once the press's hold on it is let go.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    // From the press, moving (8: _NET_WM_MOVERESIZE_MOVE) with the first button, asked by an application.
    x11::sendToRoot(connection, root, window, moveResize,
                    {static_cast<std::uint32_t>(rootX), static_cast<std::uint32_t>(rootY), 8, XCB_BUTTON_INDEX_1, 1});
    // sendToRoot leaves flushing to its caller; unflushed, the release and the request could wait
    // in xcb's buffer while the drag goes on.
    xcb_flush(connection);
    return true;
}

std::optional<std::pair<int, int>> X11WindowMove::position(void* opaque, std::uint32_t window) {
    auto* connection = static_cast<xcb_connection_t*>(opaque);
    if (!connection || window == 0)
        return std::nullopt;
    const xcb_window_t root = rootOf(connection, window);
    if (root == XCB_WINDOW_NONE)
        return std::nullopt;
    // Asks where the window's own point 0, 0 lies on the root, which is right even when a window
    // manager has put the window inside a frame.
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    std::pair<int, int> where{reply->dst_x, reply->dst_y};
    std::free(reply);
    return where;
}

bool X11WindowMove::primaryButtonDown(void* opaque) {
    auto* connection = static_cast<xcb_connection_t*>(opaque);
    if (!connection)
        return false;
    // The first screen will do, since only the button state is read and that does not depend on
    // the root asked about.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
    if (!reply)
        return false;
    // The mask holds modifier keys as well as buttons: Control with the first button gives 0x0104,
    // of which only 0x0100 counts here.
    const bool down = (reply->mask & XCB_BUTTON_MASK_1) != 0;
    std::free(reply);
    return down;
}

} // namespace corvanel::platform
