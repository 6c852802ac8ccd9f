#include "Corvanel/Sidebar/MeetingGroup.h"

#include <algorithm>

namespace corvanel {

std::vector<MeetingGroup> MeetingGroup::byDay(std::vector<Meeting> meetings, const platform::LocalCalendar& calendar) {
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.createdAt > b.createdAt; });
    std::vector<MeetingGroup> groups;
    // The end of the newest group's day; only read once a group exists.
    Date end = Date::distantPast();
    for (Meeting& meeting : meetings) {
        // Only the last group can take the meeting: the list is sorted, so it is the one whose day is latest
        // at or before this meeting.
        if (!groups.empty() && meeting.createdAt >= groups.back().day && meeting.createdAt < end) {
            groups.back().meetings.push_back(std::move(meeting));
            continue;
        }
        const Date day = dayOf(meeting.createdAt, calendar);
        auto next = calendar.adding(platform::LocalCalendar::Unit::day, 1, day.timeIntervalSince1970());
        end = next ? Date::fromTimeIntervalSince1970(*next) : day;
        groups.push_back({day, {}});
        groups.back().meetings.push_back(std::move(meeting));
    }
    return groups;
}

Date MeetingGroup::dayOf(Date time, const platform::LocalCalendar& calendar) {
    const double start = time.timeIntervalSince1970();
    return Date::fromTimeIntervalSince1970(calendar.startOfDay(start).value_or(start));
}

} // namespace corvanel
