#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanel::platform {

// Lists joined as a locale joins them ("Zoom, Slack, and Discord" in American English), backed by ICU's
// list format. Thread-safe.
class ListFormat {
public:
    // The items joined with the locale's "and" at its standard width. `localeID` is an ICU or POSIX locale
    // name; empty means the process's locale. Joined with ", " when ICU cannot format for the locale.
    static std::string andList(const std::vector<std::string>& items, std::string_view localeID = {});
};

} // namespace corvanel::platform
