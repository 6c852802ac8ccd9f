#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace corvanel::platform {

// Reading other applications' accessibility trees on this desktop. Linux has no per-application
// permission: an application may read the trees once the desktop's accessibility bus answers it, and
// applications expose their trees while the desktop-wide switch (org.a11y.Status.IsEnabled on the
// session bus) is on. Every call here opens its own connection to the session bus, so any thread may
// make it; each blocks for at most a few seconds when the bus does not answer.

// Whether the accessibility bus answers now: org.a11y.Bus.GetAddress on the session bus gives an
// address, and a call on the bus at that address is answered. What a fresh copy of the application
// asks to confirm the running one's trust.
bool accessibilityBusAnswers();

// Whether this process reports itself trusted: true once the accessibility bus has answered it, and
// from then on for the life of the process, as a toolkit keeps the first connection it made to that
// bus and does not notice it going. Until the bus has answered, each call asks it again.
bool isProcessTrustedForAccessibility();
// Forgets that the bus answered this process, as if it had just started (for tests).
void forgetProcessAccessibilityTrust();

// The desktop-wide switch: false when it is off, or there is no session bus or accessibility service.
bool isAccessibilityEnabled();
// Turns the switch on or off; false when the accessibility service did not take it.
bool setAccessibilityEnabled(bool enabled);

// Watches the desktop-wide switch: `onChange` hears each value the accessibility service announces,
// from the watch's own thread, until the watch is destroyed. A session bus that cannot be reached
// leaves the watch silent.
class AccessibilityStatusWatch {
public:
    explicit AccessibilityStatusWatch(std::function<void(bool enabled)> onChange);
    ~AccessibilityStatusWatch();
    AccessibilityStatusWatch(const AccessibilityStatusWatch&) = delete;
    AccessibilityStatusWatch& operator=(const AccessibilityStatusWatch&) = delete;

    // The match is in place on the bus: a change announced from now on is heard.
    bool isListening() const noexcept { return listening_.load(); }

private:
    void run(std::stop_token stop);

    std::function<void(bool)> onChange_;
    std::atomic<bool> listening_ = false;
    int wakeFd_ = -1;
    std::jthread thread_;
};

} // namespace corvanel::platform
