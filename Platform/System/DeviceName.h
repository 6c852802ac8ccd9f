#pragma once

#include <string>

namespace corvanel::platform {

// The name this computer shows to the user's other devices: the pretty host name that systemd-hostnamed
// publishes (what the desktop's settings call the device name), else the host name; empty when neither
// can be read. Asks the system bus, so it may take a moment: not for the main thread.
class DeviceName {
public:
    static std::string current();
    // The host name alone, as gethostname reports it.
    static std::string hostName();
};

} // namespace corvanel::platform
