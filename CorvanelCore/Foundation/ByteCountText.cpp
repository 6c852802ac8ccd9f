/*
 * Formats a byte count by dividing by 1,000 until the value fits its unit, then rounding and
 * trimming the text.
 */
#include "CorvanelCore/Foundation/ByteCountText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvanel {

std::string fileByteCount(std::int64_t bytes) {
    if (bytes == 0)
        return "Zero KB";
    if (std::llabs(bytes) < 1000)
        return std::to_string(bytes) + (std::llabs(bytes) == 1 ? " byte" : " bytes");
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    int unit = 0;
    // From 999.5 on, whole kilobytes would round to 1,000: 999,600 bytes is 999.6 KB, so it
    // becomes "1 MB".
    while (std::fabs(value) >= 999.5 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string number = text;
    // Without a point the zeros count: "500" must keep them.
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    return number + " " + units[unit];
}

} // namespace corvanel
