#include "Platform/Desktop/X11DesktopMoves.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace corvanel::platform {

namespace {

std::chrono::nanoseconds bootTimeNow() {
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The process-wide watch: a thread that reads the root window's property changes until the display goes.
struct DesktopWatch {
    std::mutex mutex;
    std::optional<std::chrono::nanoseconds> lastMove;
    std::atomic<bool> watching = false;

    DesktopWatch() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection)
                xcb_disconnect(connection);
            return;
        }
        const char name[] = "_NET_CURRENT_DESKTOP";
        xcb_intern_atom_reply_t* interned =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!interned || !screen) {
            std::free(interned);
            xcb_disconnect(connection);
            return;
        }
        const xcb_atom_t atom = interned->atom;
        std::free(interned);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Checked, so that the server has taken the selection before anyone is told the watch runs: a move
        // made right after must not be missed.
        if (xcb_generic_error_t* error = xcb_request_check(
                connection, xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &mask))) {
            std::free(error);
            xcb_disconnect(connection);
            return;
        }
        watching = true;
        // The thread lives as long as the process (or the display): nothing joins it.
        std::thread([this, connection, atom] {
            while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                    reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == atom) {
                    std::lock_guard lock(mutex);
                    lastMove = bootTimeNow();
                }
                std::free(event);
            }
            watching = false;
            xcb_disconnect(connection);
        }).detach();
    }
};

DesktopWatch& desktopWatch() {
    static DesktopWatch* watch = new DesktopWatch; // never destroyed: its thread may outlive static teardown
    return *watch;
}

} // namespace

std::optional<std::chrono::nanoseconds> X11DesktopMoves::lastMove() {
    auto& watch = desktopWatch();
    std::lock_guard lock(watch.mutex);
    return watch.lastMove;
}

bool X11DesktopMoves::isWatching() { return desktopWatch().watching.load(); }

} // namespace corvanel::platform
