#pragma once

#include <string>
#include <string_view>

namespace corvanel::platform {

// A fraction as a whole percentage in a locale's own form ("50%" in English, "50 %" in German), backed
// by ICU's percent format. Thread-safe.
class PercentFormat {
public:
    // `localeID` is an ICU or POSIX locale name; empty means the process's locale.
    static std::string whole(double fraction, std::string_view localeID = {});
};

} // namespace corvanel::platform
