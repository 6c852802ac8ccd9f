#include "Corvanel/Sidebar/DayHeader.h"

namespace corvanel {

std::string DayHeader::title(Date day, Date now, const platform::LocalCalendar& calendar, std::string_view localeID) {
    const double dayTime = day.timeIntervalSince1970(), nowTime = now.timeIntervalSince1970();
    if (calendar.isSameDay(dayTime, nowTime))
        return "Today";
    // A calendar day back, not 24 hours: the day after a daylight-saving change has 23 or 25.
    if (auto yesterday = calendar.adding(platform::LocalCalendar::Unit::day, -1, nowTime);
        yesterday && calendar.isSameDay(dayTime, *yesterday))
        return "Yesterday";
    return calendar.formatSkeleton(dayTime, calendar.isSameYear(dayTime, nowTime) ? "EEEEMMMMd" : "yEEEEMMMMd", localeID);
}

std::string dayText(const Meeting& meeting, Date now, const platform::LocalCalendar& calendar, std::string_view localeID) {
    const double time = meeting.createdAt.timeIntervalSince1970();
    // "j" is the hour as the locale writes it, with its day-period marker where it has one.
    return calendar.formatSkeleton(time, calendar.isSameYear(time, now.timeIntervalSince1970()) ? "MMMdjmm" : "yMMMdjmm",
                                   localeID);
}

} // namespace corvanel
