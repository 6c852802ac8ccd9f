#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "Platform/Text/LocalCalendar.h"

#include <compare>
#include <cstdint>

namespace corvanel {

// A day of the calendar without its time: what the month calendar lights, marks as today and looks up.
// A component the calendar cannot give is 0.
struct CalendarDay {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;

    static CalendarDay of(Date date, const platform::LocalCalendar& calendar) {
        const auto parts = calendar.components(date.timeIntervalSince1970());
        return {parts.year, parts.month, parts.day};
    }

    auto operator<=>(const CalendarDay&) const = default;
};

} // namespace corvanel
