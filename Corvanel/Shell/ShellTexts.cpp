#include "Corvanel/Shell/ShellTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvanel {

std::string formattedDuration(double seconds) {
    // Outside what a 64-bit count of seconds holds there is no duration to show; a damaged file's value
    // must still give some text.
    double rounded = std::isfinite(seconds) ? std::round(std::clamp(seconds, -9.2e18, 9.2e18)) : 0;
    auto n = static_cast<std::int64_t>(rounded);
    bool negative = n < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string sign = negative ? "-" : "";
    auto unit = [&](std::uint64_t value, const char* suffix) { return sign + std::to_string(value) + suffix; };
    if (magnitude <= 59) return unit(magnitude, "s");
    if (magnitude < 600) {
        std::uint64_t minutes = magnitude / 60, rest = magnitude % 60;
        return rest == 0 ? unit(minutes, "m") : unit(minutes, "m") + " " + unit(rest, "s");
    }
    // Seconds are not shown from ten minutes on: the minutes are rounded to the nearest, as the
    // duration formatting does when it drops the smallest unit.
    std::uint64_t totalMinutes = magnitude / 60 + (magnitude % 60 >= 30 ? 1 : 0);
    std::uint64_t hours = totalMinutes / 60, minutes = totalMinutes % 60;
    if (hours == 0) return unit(minutes, "m");
    if (minutes == 0) return unit(hours, "h");
    return unit(hours, "h") + " " + unit(minutes, "m");
}

std::string pausedForText(const Meeting::Pause& pause) { return "Paused for " + formattedDuration(pause.duration); }

TranscriptPresentation::DefaultNames defaultSpeakerNames(std::optional<std::string> yourName) {
    TranscriptPresentation::DefaultNames names = TranscriptPresentation::DefaultNames::english();
    names.yourName = std::move(yourName);
    return names;
}

} // namespace corvanel
