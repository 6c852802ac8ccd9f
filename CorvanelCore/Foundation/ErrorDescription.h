#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace corvanel {

// The sentence a caught failure carries, for logs and alerts. A failure that is not an exception has none of
// its own, so each caller says what its readers see then; no failure at all reads as an empty text.
std::string describeError(const std::exception_ptr& error, std::string_view unknown);

} // namespace corvanel
