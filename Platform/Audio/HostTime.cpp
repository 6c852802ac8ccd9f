#include "Platform/Audio/HostTime.h"

#include <cmath>
#include <ctime>

namespace corvanel::platform {

std::uint64_t HostTime::now() noexcept {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(time.tv_nsec);
}

double HostTime::seconds(std::uint64_t ticks) noexcept { return static_cast<double>(ticks) / 1e9; }

std::uint64_t HostTime::ticks(double seconds) noexcept {
    if (!(seconds > 0))
        return 0;
    return static_cast<std::uint64_t>(std::llround(seconds * 1e9));
}

double HostTime::secondsBetween(std::uint64_t from, std::uint64_t to) noexcept {
    return to >= from ? seconds(to - from) : -seconds(from - to);
}

} // namespace corvanel::platform
