#pragma once

#include <cstdint>

namespace corvanel::platform {

// Host time: the machine's monotonic clock (CLOCK_MONOTONIC) in ticks of one nanosecond. Capture code
// converts between ticks and seconds only through these, never by a factor of its own.
class HostTime {
public:
    HostTime() = delete;

    static std::uint64_t now() noexcept;
    // Seconds of a tick count.
    static double seconds(std::uint64_t ticks) noexcept;
    // Ticks of a number of seconds, rounded to the nearest tick; 0 for negative or not-a-number.
    static std::uint64_t ticks(double seconds) noexcept;
    // Signed seconds from `from` to `to`.
    static double secondsBetween(std::uint64_t from, std::uint64_t to) noexcept;
};

} // namespace corvanel::platform
