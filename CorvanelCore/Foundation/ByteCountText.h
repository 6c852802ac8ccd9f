#pragma once

#include <cstdint>
#include <string>

namespace corvanel {

// A byte count as file sizes are shown to people: decimal units (1 KB is 1,000 bytes), kilobytes whole,
// megabytes to a tenth and larger units to a hundredth with trailing zeros dropped, plain bytes below a
// kilobyte and "Zero KB" for none. A value that would round up to 1,000 of a unit is shown in the next.
std::string fileByteCount(std::int64_t bytes);

} // namespace corvanel
