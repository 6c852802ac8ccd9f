#pragma once

#include "CorvanelSync/Tests/Encryption/KeyringSandbox.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace corvanel::test {

// The desktop's accessibility service on a test's private session bus: at-spi-bus-launcher, which owns
// org.a11y.Bus there and starts the accessibility bus itself at once, with a runtime folder of its own
// (the accessibility bus's socket lives in it). Stopped by its process id; the accessibility bus ends
// with it.
class AccessibilityBusLauncher {
public:
    static constexpr const char* program = "/usr/libexec/at-spi-bus-launcher";

    explicit AccessibilityBusLauncher(const PrivateSessionBus& bus) : address_(bus.address()) {
        ::mkdir((folder_.path() / "run").c_str(), 0700);
    }
    ~AccessibilityBusLauncher() { stop(); }
    AccessibilityBusLauncher(const AccessibilityBusLauncher&) = delete;
    AccessibilityBusLauncher& operator=(const AccessibilityBusLauncher&) = delete;

    // The reason the service could not run, or none once it answers with an address. `enabled` is the
    // desktop-wide switch it starts with.
    std::optional<std::string> start(bool enabled = false) {
        if (::access(program, X_OK) != 0)
            return std::string(program) + " is not installed (scripts/bootstrap installs at-spi2-core)";
        pid_ = spawnChild({program, "--launch-immediately", enabled ? "--a11y=1" : "--a11y=0"},
                          {"DBUS_SESSION_BUS_ADDRESS=" + address_,
                           "XDG_RUNTIME_DIR=" + (folder_.path() / "run").string(),
                           "HOME=" + folder_.path().string(), "GSETTINGS_BACKEND=memory", "PATH=/usr/bin:/bin"},
                          std::nullopt);
        if (pid_ <= 0)
            return std::string("at-spi-bus-launcher could not be started");
        if (!waitUntilReady([&] { return send("org.a11y.Bus.GetAddress").find("unix:") != std::string::npos; }))
            return std::string("at-spi-bus-launcher gave no address within a minute");
        return std::nullopt;
    }

    void stop() {
        stopChild(pid_);
        pid_ = -1;
    }

    // The desktop-wide switch as the service holds it, asked with dbus-send: "true", "false" or "".
    std::string isEnabled() const {
        const std::string reply =
            send("org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled");
        if (reply.find("boolean true") != std::string::npos)
            return "true";
        return reply.find("boolean false") != std::string::npos ? "false" : "";
    }
    void setEnabled(bool enabled) const {
        send(std::string("org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                         "variant:boolean:") +
             (enabled ? "true" : "false"));
    }

private:
    // dbus-send's reply to a call on the service's object (fixed words of the test, no user input).
    std::string send(const std::string& call) const {
        const std::string command = "/usr/bin/dbus-send --bus='" + address_ +
                                    "' --print-reply --dest=org.a11y.Bus /org/a11y/bus " + call + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
                output.append(buffer, got);
            ::pclose(pipe);
        }
        return output;
    }

    TemporaryFolder folder_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace corvanel::test
