#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Model/Meeting.h"
#include "Platform/Text/LocalCalendar.h"

#include <vector>

namespace corvanel {

// One calendar day of the sidebar's meetings. Its identity, for the list's rows and for scrolling to it,
// is `day`.
struct MeetingGroup {
    // The first instant of the day in the calendar's zone.
    Date day;
    // Newest first.
    std::vector<Meeting> meetings;

    // The meetings newest first (a stable sort, so equal start times keep the order given), cut into
    // days of the calendar: a day across a daylight-saving change spans its 23 or 25 hours.
    static std::vector<MeetingGroup> byDay(std::vector<Meeting> meetings, const platform::LocalCalendar& calendar);
    // The day a meeting started at `time` belongs to: the first instant of its calendar day; a time the
    // calendar cannot place stays a day of its own, beginning at itself.
    static Date dayOf(Date time, const platform::LocalCalendar& calendar);

    bool operator==(const MeetingGroup&) const = default;
};

} // namespace corvanel
