#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Model/Meeting.h"
#include "Platform/Text/LocalCalendar.h"

#include <string>
#include <string_view>

namespace corvanel {

// The words of the sidebar's day headings and of the date on rows that stand under none. `localeID` is an
// ICU or POSIX locale name; empty means the user's (LC_ALL, LC_TIME, LANG).
struct DayHeader {
    // "Today", "Yesterday", else the weekday, month and day written out ("Monday, December 14"), with the
    // year only outside `now`'s year. A day after today is always written out.
    static std::string title(Date day, Date now, const platform::LocalCalendar& calendar, std::string_view localeID = {});
};

// A meeting's start as a short date and time ("Dec 14, 3:37 PM"), with the year only outside `now`'s year.
std::string dayText(const Meeting& meeting, Date now, const platform::LocalCalendar& calendar, std::string_view localeID = {});

} // namespace corvanel
