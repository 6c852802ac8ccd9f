#pragma once

#include "Corvanel/Sidebar/MeetingGroup.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace corvanel {

// The day groups of one calendar month, as the sidebar gathers them under one section.
struct MonthOfDays {
    struct ID {
        // The first instant of the month in the calendar's zone.
        Date start;
        bool operator==(const ID&) const = default;
    };

    ID id;
    // Newest first.
    std::vector<MeetingGroup> days;

    // Gathers day groups given newest first (as `MeetingGroup::byDay` makes them) into months; a month
    // holds its days however many empty days lie between them.
    static std::vector<MonthOfDays> byMonth(const std::vector<MeetingGroup>& days, const platform::LocalCalendar& calendar);

    bool operator==(const MonthOfDays&) const = default;
};

} // namespace corvanel

template <> struct std::hash<corvanel::MonthOfDays::ID> {
    std::size_t operator()(const corvanel::MonthOfDays::ID& id) const noexcept {
        return std::hash<double>{}(id.start.timeIntervalSinceReferenceDate);
    }
};
