#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanel::platform {

// A file size in the short unit forms of a locale, counted in decimal multiples of 1000 with the unit
// chosen to fit ("2.29 GB" in English, "2,29 GB" in German, "2,29 Go" in French), backed by ICU's number
// format with measure units. Bytes and kilobytes show whole numbers, megabytes one fraction digit, larger
// units two. Thread-safe.
class ByteCountFormat {
public:
    // `localeID` is an ICU or POSIX locale name ("de", "de_DE.UTF-8"); empty means the process's locale.
    static std::string file(std::int64_t bytes, std::string_view localeID = {});
};

} // namespace corvanel::platform
