#pragma once

#include <string>
#include <string_view>

namespace corvanel::platform {

// The system log: the systemd journal, under the application's identifier with a CATEGORY field;
// standard error when no journal is reachable.
class Journal {
public:
    enum class Priority { debug = 7, info = 6, notice = 5, error = 3, fault = 2 };

    // Thread-safe; never fails towards the caller.
    static void send(std::string_view identifier, std::string_view category, Priority priority,
                     std::string_view message);
    static bool isAvailable();
};

} // namespace corvanel::platform
