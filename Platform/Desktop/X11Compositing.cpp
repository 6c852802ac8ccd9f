#include "Platform/Desktop/X11Compositing.h"

#include "Platform/Desktop/X11Requests.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace corvanel::platform {

bool X11Compositing::managerRuns(void* connection, int screen) {
    auto* x11 = static_cast<xcb_connection_t*>(connection);
    if (!x11 || xcb_connection_has_error(x11))
        return false;
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t atom = x11::atom(x11, selection.c_str());
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(x11, xcb_get_selection_owner(x11, atom), nullptr);
    if (!reply)
        return false;
    const bool owned = reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace corvanel::platform
