/*
 * Asks the window manager to show a window on all workspaces or to keep it off the taskbar, and
 * reads back the workspace a window is on. The two requests look up their atoms, find the root
 * through a tree query, send client messages there and flush. They report nothing: without a
 * connection, a window or a needed atom they return silently.
 */
#include "Platform/Desktop/X11Workspaces.h"

#include "Platform/Desktop/X11Requests.h"

#include <cstdlib>

namespace corvanel::platform {

namespace {

// The last word says the request comes from an application.
void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    x11::sendToRoot(connection, root, window, type, {a, b, c, 1, 0});
}

} // namespace

using x11::atom;

void X11Workspaces::showOnEveryWorkspace(void* opaque, std::uint32_t window) {
    auto* connection = static_cast<xcb_connection_t*>(opaque);
    if (!connection || window == 0)
        return;
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    // Only this atom is indispensable; the sticky state is an extra, checked where it is sent.
    if (desktop == XCB_ATOM_NONE)
        return;
    const std::uint32_t all = allWorkspaces;
    // Read by the window manager when the window is mapped.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    // A window already mapped belongs to the window manager, which takes requests only through the root.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    // The tree is queried just for the root. Without a reply the messages are skipped, but the
    // property written above still stands.
    if (tree) {
        sendToRoot(connection, tree->root, window, desktop, all, 0, 0);
        // Adding a state that is already set changes nothing, so the call can be repeated; a
        // toggle would undo it every second time.
        if (state != XCB_ATOM_NONE && sticky != XCB_ATOM_NONE)
            sendToRoot(connection, tree->root, window, state, 1 /* add */, sticky, 0);
        std::free(tree);
    }
    // Needed even when no message was sent, because the property change is still queued.
    xcb_flush(connection);
}

void X11Workspaces::keepOffTaskbar(void* opaque, std::uint32_t window) {
    auto* connection = static_cast<xcb_connection_t*>(opaque);
    if (!connection || window == 0)
        return;
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t taskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = atom(connection, "_NET_WM_STATE_SKIP_PAGER");
    // The pager atom may be missing: it is then 0, which in a _NET_WM_STATE message means that
    // there is no second state to change.
    if (state == XCB_ATOM_NONE || taskbar == XCB_ATOM_NONE)
        return;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree) {
        // One message can carry two states, so taskbar and pager change together.
        sendToRoot(connection, tree->root, window, state, 1 /* add */, taskbar, pager);
        std::free(tree);
    }
    xcb_flush(connection);
}

std::optional<std::uint32_t> X11Workspaces::workspace(void* opaque, std::uint32_t window) {
    auto* connection = static_cast<xcb_connection_t*>(opaque);
    if (!connection)
        return std::nullopt;
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    // Reads a single 32-bit unit, the whole of this property.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, desktop, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<std::uint32_t> value;
    // An unset property has format 0 and no bytes, so the result stays empty. A window on all
    // workspaces gives 0xFFFFFFFF, equal to allWorkspaces.
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

} // namespace corvanel::platform
