#include "Corvanel/Sidebar/MonthOfDays.h"

namespace corvanel {

std::vector<MonthOfDays> MonthOfDays::byMonth(const std::vector<MeetingGroup>& days, const platform::LocalCalendar& calendar) {
    std::vector<MonthOfDays> months;
    for (const MeetingGroup& group : days) {
        // Newest first, so an older day always falls before the start of the month built last.
        if (!months.empty() && group.day >= months.back().id.start) {
            months.back().days.push_back(group);
            continue;
        }
        const double day = group.day.timeIntervalSince1970();
        MonthOfDays month{{Date::fromTimeIntervalSince1970(calendar.startOfMonth(day).value_or(day))}, {group}};
        months.push_back(std::move(month));
    }
    return months;
}

} // namespace corvanel
