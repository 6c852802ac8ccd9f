#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::platform {

// Durations written in the short unit forms of a locale ("5m 30s" in English, "5 Min., 30 Sek." in
// German), backed by ICU's measure format at its narrow width. Thread-safe.
class DurationFormat {
public:
    enum class Unit { hour, minute, second };
    struct Amount {
        std::int64_t value = 0;
        Unit unit = Unit::second;
    };

    // The amounts in the given order, joined as the locale joins units. `localeID` is an ICU or POSIX
    // locale name ("de", "de_DE.UTF-8"); empty means the process's locale (LC_ALL, LC_MESSAGES, LANG).
    static std::string narrow(const std::vector<Amount>& amounts, std::string_view localeID = {});

    // Loads the locale's unit, number and list data into ICU's caches, which all threads share: the first
    // format in a process otherwise pays some milliseconds for it, on whichever thread formats first.
    static void prepare(std::string_view localeID = {});
};

} // namespace corvanel::platform
