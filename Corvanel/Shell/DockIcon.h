#pragma once

#include <chrono>

class QWindow;

namespace corvanel {

// Linux desktops have no Dock icon to show or hide and no activation policy to hand over: the application's
// windows are in the window list while they are open, and the tray icon stays. The operations remain so
// that every place that opens a window keeps its three steps (keep the icon shown, open the window,
// activate); keeping the icon and re-evaluating it do nothing, and activating raises the window.
//
// Main thread.
class DockIcon {
public:
    DockIcon() = delete;

    static void start() {}
    static void update() {}
    static void keepShown(std::chrono::milliseconds) {}

    // Raises the window and asks the window manager to give it the keyboard focus.
    static void activate(QWindow* window);
    // The same for every visible top-level window of the application; nothing without a display.
    static void activateApplication();
};

} // namespace corvanel
