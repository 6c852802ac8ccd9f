#pragma once

#include <optional>
#include <string_view>

namespace corvanel {

// The whole text read as strtod reads it in the C locale ("1.5", "-1e3", "inf"), with nothing before or
// after the number: leading white space, which strtod would skip, is refused too. Whatever the user's
// locale, "1,5" is no number.
std::optional<double> readFloatingPoint(std::string_view text);

} // namespace corvanel
