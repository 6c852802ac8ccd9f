#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Model/Meeting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

namespace platform {
class LocalCalendar;
}

// The patterns of the command line's two date formats, written in the POSIX locale and the process's
// time zone: days for --since and the people command, minutes for the summary line.
inline constexpr std::string_view dayPattern = "yyyy-MM-dd";
inline constexpr std::string_view minutePattern = "yyyy-MM-dd HH:mm";

std::string dayText(Date date, const platform::LocalCalendar& calendar);
std::string minuteText(Date date, const platform::LocalCalendar& calendar);

// "2026-10-01 09:30, 45 min, Zoom, no transcript yet": when, how long, where, and whether the
// transcript is still to come.
std::string meetingSummaryLine(const Meeting& meeting, const platform::LocalCalendar& calendar);
// "42 s", "12 min", "1 h", "1 h 30 min".
std::string shortDurationText(double seconds);
// The meeting application's name, the unknown application text as stored, "in a room", or none.
std::optional<std::string> placeText(const Meeting& meeting);

// Seconds from a meeting file as a whole number, rounded half away from zero; a damaged file's
// non-finite or enormous value is clamped rather than overflowing.
std::int64_t roundedSeconds(double seconds);

} // namespace corvanel
