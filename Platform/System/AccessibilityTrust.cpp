/*
 * Talks to the desktop's accessibility service over D-Bus: it checks that the accessibility bus
 * answers, reads and sets the "IsEnabled" switch, and watches that switch from a thread. Each
 * operation opens its own user bus connection and closes it on return, and the functions report a
 * failed call as false. The watch's thread sleeps in `poll` on its connection and on an eventfd,
 * which the destructor writes to so that the thread can end.
 */
#include "Platform/System/AccessibilityTrust.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace corvanel::platform {

namespace {

constexpr const char* service = "org.a11y.Bus";
constexpr const char* objectPath = "/org/a11y/bus";
constexpr const char* statusInterface = "org.a11y.Status";
// A bus that is up answers in milliseconds; a loaded machine may take a second.
constexpr std::uint64_t callTimeoutMicroseconds = 3'000'000;

// Holds only success: a failed check is repeated at the next call, while a true stands until
// `forgetProcessAccessibilityTrust`, even if the bus goes away meanwhile.
std::atomic<bool> processReached = false;

// Owns one connection; a null `bus` means there is nothing to close, so failed opens set it back
// to null.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() {
        if (bus)
            sd_bus_flush_close_unref(bus);
    }
    bool openUser() {
        if (sd_bus_open_user(&bus) < 0) {
            bus = nullptr;
            return false;
        }
        sd_bus_set_method_call_timeout(bus, callTimeoutMicroseconds);
        return true;
    }
};

struct Error {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&error); }
};

bool busAtAddressAnswers(const char* address) {
    Bus accessibility;
    if (sd_bus_new(&accessibility.bus) < 0) {
        accessibility.bus = nullptr;
        return false;
    }
    // Both settings must precede the start. Being a bus client makes sd-bus perform the Hello
    // exchange that a message bus expects, unlike a direct peer.
    if (sd_bus_set_address(accessibility.bus, address) < 0 || sd_bus_set_bus_client(accessibility.bus, 1) < 0)
        return false;
    sd_bus_set_method_call_timeout(accessibility.bus, callTimeoutMicroseconds);
    if (sd_bus_start(accessibility.bus) < 0)
        return false;
    // Starting only begins the connection; the round trip of "GetId" shows that a bus is really
    // answering at the address.
    Error error;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(accessibility.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "GetId", &error.error, &reply, "");
    sd_bus_message_unref(reply);
    return called >= 0;
}

// The switch's value in a PropertiesChanged signal of the status interface, or -1 when it holds none.
int enabledInChange(sd_bus_message* message) {
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || std::strcmp(interface, statusInterface) != 0)
        return -1;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return -1;
    int found = -1;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0)
            return found;
        if (std::strcmp(name, "IsEnabled") == 0) {
            // sd-bus writes a D-Bus boolean into an int, so a `bool` here would be too small.
            int value = 0;
            if (sd_bus_message_read(message, "v", "b", &value) >= 0)
                found = value ? 1 : 0;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            // An entry must be read to its end before its container can be left, so the values of
            // other properties are skipped.
            return found;
        }
        sd_bus_message_exit_container(message);
    }
    return found;
}

} // namespace

bool accessibilityBusAnswers() {
    Bus session;
    if (!session.openUser())
        return false;
    Error error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(session.bus, service, objectPath, service, "GetAddress", &error.error, &reply, "") < 0)
        return false;
    const char* address = nullptr;
    const bool read = sd_bus_message_read(reply, "s", &address) >= 0 && address != nullptr && *address != '\0';
    // `address` points into the reply, so the text is copied before the reply is released.
    const std::string kept = read ? address : "";
    sd_bus_message_unref(reply);
    return read && busAtAddressAnswers(kept.c_str());
}

bool isProcessTrustedForAccessibility() {
    if (processReached.load())
        return true;
    if (!accessibilityBusAnswers())
        return false;
    processReached = true;
    return true;
}

void forgetProcessAccessibilityTrust() { processReached = false; }

bool isAccessibilityEnabled() {
    Bus session;
    if (!session.openUser())
        return false;
    Error error;
    int enabled = 0;
    const int result =
        sd_bus_get_property_trivial(session.bus, service, objectPath, statusInterface, "IsEnabled", &error.error, 'b',
                                    &enabled);
    // A switch that can't be read counts as off.
    return result >= 0 && enabled;
}

bool setAccessibilityEnabled(bool enabled) {
    Bus session;
    if (!session.openUser())
        return false;
    Error error;
    return sd_bus_set_property(session.bus, service, objectPath, statusInterface, "IsEnabled", &error.error, "b",
                               static_cast<int>(enabled)) >= 0;
}

AccessibilityStatusWatch::AccessibilityStatusWatch(std::function<void(bool)> onChange)
    : onChange_(std::move(onChange)), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started in the body, once the callback and the eventfd are set, because the thread uses
    // both. The callback runs on that thread.
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

AccessibilityStatusWatch::~AccessibilityStatusWatch() {
    thread_.request_stop();
    // A stop request alone doesn't wake `poll`. The eventfd is not read back, so it stays readable
    // and a `poll` entered after this write returns at once too.
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
    // The join comes before the close because the thread still polls the descriptor. It also waits
    // for a running callback, which therefore must not destroy the watch.
    if (thread_.joinable())
        thread_.join();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void AccessibilityStatusWatch::run(std::stop_token stop) {
    Bus session;
    // Without the eventfd nothing could wake the thread for its end, so it doesn't start
    // listening.
    if (wakeFd_ < 0 || !session.openUser())
        return;
    // The sender is left out of the match: the accessibility service may start after the watch, and
    // the path with the interface named in the first argument is its own.
    auto handler = [](sd_bus_message* message, void* self, sd_bus_error*) -> int {
        const int value = enabledInChange(message);
        if (value >= 0)
            static_cast<AccessibilityStatusWatch*>(self)->onChange_(value == 1);
        return 0;
    };
    if (sd_bus_add_match(session.bus, nullptr,
                         "type='signal',path='/org/a11y/bus',interface='org.freedesktop.DBus.Properties',"
                         "member='PropertiesChanged',arg0='org.a11y.Status'",
                         handler, this) < 0)
        return;
    // Set only after the bus has accepted the match, since `sd_bus_add_match` waits for the reply.
    listening_ = true;
    while (!stop.stop_requested()) {
        int processed = sd_bus_process(session.bus, nullptr);
        if (processed < 0)
            return;
        // One call handles at most one message, and sd-bus may hold others it has already read,
        // which `poll` wouldn't report; so the queue is emptied before sleeping.
        if (processed > 0)
            continue;
        pollfd fds[2] = {{sd_bus_get_fd(session.bus), static_cast<short>(sd_bus_get_events(session.bus)), 0},
                         {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
    }
}

} // namespace corvanel::platform
