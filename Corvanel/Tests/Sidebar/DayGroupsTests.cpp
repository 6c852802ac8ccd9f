/*
 * Checks how meetings are gathered into days and months and how those days are titled, in two time
 * zones whose clocks change on different dates. Moments are written as a local day plus elapsed
 * seconds, and the calendar that turns them into dates also does the grouping and formatting. Day
 * groups feed the month groups, and both are compared as short lines of text. The last test needs
 * no calendar: it checks when the marked day notifies and when two jump requests are equal.
 */
#include "Corvanel/Sidebar/DayHeader.h"
#include "Corvanel/Sidebar/DayJump.h"
#include "Corvanel/Sidebar/ListDays.h"
#include "Corvanel/Sidebar/MeetingGroup.h"
#include "Corvanel/Sidebar/MonthOfDays.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanel {
namespace {

using platform::LocalCalendar;

// A moment as people name it: seconds after the start of a local day ("2026-03-29").
struct Moment {
    const char* day;
    double after = 0;
};

// The offset is elapsed time, not the reading of a wall clock: 22.5 hours after midnight on
// 2026-03-29 in Berlin is 23:30, because an hour was skipped that morning. The day must be one the
// calendar can read, since the result is dereferenced directly.
Date at(const LocalCalendar& calendar, Moment moment) {
    return Date::fromTimeIntervalSince1970(*calendar.startOfDay(moment.day) + moment.after);
}

// Each meeting gets its own random id, so two with the same title and start time are still
// different meetings.
Meeting meeting(const std::string& title, Date createdAt) {
    Meeting made;
    made.id = UUID::random();
    made.title = title;
    made.createdAt = createdAt;
    return made;
}

// The groups as "day: titles" lines, each day as the calendar writes it.
std::vector<std::string> described(const std::vector<MeetingGroup>& groups, const LocalCalendar& calendar) {
    std::vector<std::string> lines;
    for (const auto& group : groups) {
        // The hour and minute are written out so that a group whose day is not exactly local
        // midnight fails as well, not only one on the wrong date.
        std::string line = calendar.format(group.day.timeIntervalSince1970(), "yyyy-MM-dd HH:mm") + ":";
        for (const auto& meeting : group.meetings)
            line += " " + meeting.title;
        lines.push_back(line);
    }
    return lines;
}

// In seconds, and a double so that cases can give parts of an hour: 23.99 * hour is 23:59:24 on a
// day without a clock change.
constexpr double hour = 3600;

// Expected groups run from the newest day to the oldest, and the titles inside a group from the
// latest start to the earliest. Most cases hand the meetings over in another order, so the
// grouping has to sort them itself.
TEST(MeetingGroupTest, GroupsByCalendarDayNewestFirst) {
    struct Case {
        const char* name;
        const char* zone;
        std::vector<std::pair<const char*, Moment>> meetings; // in the order given
        std::vector<std::string> groups;
    };
    const std::vector<Case> cases{
        {"nothing", "Europe/Berlin", {}, {}},
        // The day clocks spring forward has 23 hours: its last half hour is still that day.
        {"23-hour day", "Europe/Berlin",
         {{"midnight", {"2026-03-29", 0}}, {"late", {"2026-03-29", 22.5 * hour}}, {"next", {"2026-03-30", 0}}},
         {"2026-03-30 00:00: next", "2026-03-29 00:00: late midnight"}},
        // The day clocks fall back has 25: 24.5 hours after its midnight is still that day.
        {"25-hour day", "Europe/Berlin",
         {{"early", {"2026-10-25", 0.5 * hour}}, {"late", {"2026-10-25", 24.5 * hour}}, {"next", {"2026-10-26", 0}}},
         {"2026-10-26 00:00: next", "2026-10-25 00:00: late early"}},
        {"23-hour day", "America/New_York",
         {{"late", {"2026-03-08", 22.5 * hour}}, {"next", {"2026-03-09", 0}}},
         {"2026-03-09 00:00: next", "2026-03-08 00:00: late"}},
        {"25-hour day", "America/New_York",
         {{"late", {"2026-11-01", 24.5 * hour}}, {"next", {"2026-11-02", 0}}, {"before", {"2026-10-31", 23.9 * hour}}},
         {"2026-11-02 00:00: next", "2026-11-01 00:00: late", "2026-10-31 00:00: before"}},
        // Equal start times keep the order they were given in, whatever else is sorted around them.
        {"equal times", "America/New_York",
         {{"first", {"2026-05-05", 9 * hour}}, {"older", {"2026-05-04", 9 * hour}}, {"second", {"2026-05-05", 9 * hour}},
          {"newer", {"2026-05-05", 10 * hour}}},
         {"2026-05-05 00:00: newer first second", "2026-05-04 00:00: older"}},
        {"any order", "Europe/Berlin",
         {{"b", {"2026-05-01", 8 * hour}}, {"d", {"2026-05-03", 8 * hour}}, {"a", {"2026-04-30", 23.99 * hour}},
          {"c", {"2026-05-01", 9 * hour}}},
         {"2026-05-03 00:00: d", "2026-05-01 00:00: c b", "2026-04-30 00:00: a"}},
    };
    for (const auto& c : cases) {
        LocalCalendar calendar(c.zone);
        std::vector<Meeting> meetings;
        for (const auto& [title, moment] : c.meetings)
            meetings.push_back(meeting(title, at(calendar, moment)));
        auto groups = MeetingGroup::byDay(meetings, calendar);
        EXPECT_EQ(described(groups, calendar), c.groups) << c.name << " in " << c.zone;
        // A list already newest first gives the same groups.
        std::vector<Meeting> sorted;
        for (const auto& group : groups)
            sorted.insert(sorted.end(), group.meetings.begin(), group.meetings.end());
        // Compares whole groups, so the second pass must also keep the order of equal start times
        // that the first one settled on.
        EXPECT_EQ(MeetingGroup::byDay(sorted, calendar), groups) << c.name << " in " << c.zone;
    }
}

TEST(MonthOfDaysTest, GathersDaysIntoTheirMonths) {
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        LocalCalendar calendar(zone);
        // The moment one second before May 1 is 23:59:59 on April 30, so the two meetings around
        // that midnight must land in different months.
        std::vector<Meeting> meetings{
            meeting("may 3", at(calendar, {"2026-05-03", 9 * hour})),
            meeting("may 1 midnight", at(calendar, {"2026-05-01", 0})),
            meeting("apr 30 last", at(calendar, {"2026-05-01", -1})),
            meeting("apr 2", at(calendar, {"2026-04-02", 12 * hour})),
            meeting("mar 31", at(calendar, {"2026-03-31", 12 * hour})),
        };
        // The months are built from day groups, not from meetings, so the days have to be grouped
        // first and with the same calendar.
        auto months = MonthOfDays::byMonth(MeetingGroup::byDay(meetings, calendar), calendar);
        std::vector<std::string> seen;
        for (const auto& month : months) {
            std::string line = calendar.format(month.id.start.timeIntervalSince1970(), "yyyy-MM-dd HH:mm") + ":";
            for (const auto& day : month.days)
                line += " " + calendar.format(day.day.timeIntervalSince1970(), "d");
            seen.push_back(line);
        }
        // In both zones March 1 lies before the clock change and March 31 after it. Stepping back
        // 30 times 24 hours from midnight on March 31 would give 23:00 on February 28, so the
        // expected 00:00 shows that the month's start follows the calendar.
        EXPECT_EQ(seen, (std::vector<std::string>{"2026-05-01 00:00: 3 1", "2026-04-01 00:00: 30 2", "2026-03-01 00:00: 31"}))
            << zone;
        EXPECT_TRUE(MonthOfDays::byMonth({}, calendar).empty());
        // Equal ids must hash alike for hashed containers to find them; the second id is built
        // afresh from the same start.
        EXPECT_EQ(std::hash<MonthOfDays::ID>{}(months[0].id), std::hash<MonthOfDays::ID>{}(MonthOfDays::ID{months[0].id.start}));
    }
}

// Today and Yesterday read the same under both locales, while full dates follow the locale. Only
// those two days get a word: tomorrow is written as a date, and a day of another year adds its
// year.
TEST(DayHeaderTest, TitlesInTheUsersLocale) {
    struct Case {
        const char* name;
        const char* zone;
        Moment now;
        Moment day;
        const char* english;
        const char* german;
    };
    const std::vector<Case> cases{
        {"today", "Europe/Berlin", {"2026-12-14", 15 * hour}, {"2026-12-14", 0}, "Today", "Today"},
        {"yesterday", "America/New_York", {"2026-12-14", 0.1 * hour}, {"2026-12-13", 0}, "Yesterday", "Yesterday"},
        // Half an hour into the day after a 23-hour day: 24 hours back would land two days back.
        {"yesterday after the change", "Europe/Berlin", {"2026-03-30", 0.5 * hour}, {"2026-03-29", 0}, "Yesterday",
         "Yesterday"},
        {"yesterday after the change", "America/New_York", {"2026-03-09", 0.5 * hour}, {"2026-03-08", 0}, "Yesterday",
         "Yesterday"},
        {"two days ago", "Europe/Berlin", {"2026-12-14", 12 * hour}, {"2026-12-12", 0}, "Saturday, December 12",
         "Samstag, 12. Dezember"},
        {"a day of this year", "America/New_York", {"2026-12-14", 12 * hour}, {"2026-01-05", 0}, "Monday, January 5",
         "Montag, 5. Januar"},
        {"the same day a year ago", "Europe/Berlin", {"2026-12-14", 12 * hour}, {"2025-12-14", 0},
         "Sunday, December 14, 2025", "Sonntag, 14. Dezember 2025"},
        {"tomorrow", "America/New_York", {"2026-12-14", 12 * hour}, {"2026-12-15", 0}, "Tuesday, December 15",
         "Dienstag, 15. Dezember"},
    };
    for (const auto& c : cases) {
        LocalCalendar calendar(c.zone);
        // Both come from the same calendar, so the distance between them is counted in local days.
        Date now = at(calendar, c.now), day = at(calendar, c.day);
        EXPECT_EQ(DayHeader::title(day, now, calendar, "en_US"), c.english) << c.name << " in " << c.zone;
        EXPECT_EQ(DayHeader::title(day, now, calendar, "de_DE"), c.german) << c.name << " in " << c.zone;
    }
}

// The year is left out by calendar year, not by distance: seen from 2026-12-20, January 1 of 2026
// goes without it and 2025-12-14 has it.
TEST(DayHeaderTest, DayTextCarriesTheYearOnlyForOtherYears) {
    // ICU writes a narrow no-break space before the day period.
    struct Case {
        const char* zone;
        Moment meeting;
        const char* english;
        const char* german;
    };
    const std::vector<Case> cases{
        {"Europe/Berlin", {"2026-12-14", 15 * hour + 37 * 60}, "Dec 14, 3:37\u202fPM", "14. Dez., 15:37"},
        {"America/New_York", {"2025-12-14", 15 * hour + 37 * 60}, "Dec 14, 2025, 3:37\u202fPM", "14. Dez. 2025, 15:37"},
        {"America/New_York", {"2026-01-01", 0}, "Jan 1, 12:00\u202fAM", "1. Jan., 00:00"},
    };
    for (const auto& c : cases) {
        LocalCalendar calendar(c.zone);
        Meeting shown = meeting("m", at(calendar, c.meeting));
        Date now = at(calendar, {"2026-12-20", 9 * hour});
        EXPECT_EQ(dayText(shown, now, calendar, "en_US"), c.english) << c.meeting.day << " in " << c.zone;
        EXPECT_EQ(dayText(shown, now, calendar, "de_DE"), c.german) << c.meeting.day << " in " << c.zone;
    }
}

TEST(ListDaysTest, MarkNotifiesOnlyOnChange) {
    ListDays days;
    QSignalSpy changes(&days, &ListDays::markedChanged);
    // The two differ by 86,400 seconds; what matters below is only that they are different values.
    const Date monday{800'000'000}, tuesday{800'086'400};
    // With nothing marked the value is an invalid QVariant, not a date at zero.
    EXPECT_FALSE(days.markedValue().isValid());

    days.setMarked(monday);
    days.setMarked(monday);
    EXPECT_EQ(changes.count(), 1);
    // The value holds a QDateTime, which counts milliseconds, while Date gives seconds; hence the
    // factor of 1000.
    EXPECT_EQ(days.markedValue().toDateTime().toMSecsSinceEpoch(),
              static_cast<qint64>(monday.timeIntervalSince1970() * 1000));
    days.setMarked(tuesday);
    days.setMarked(std::nullopt);
    days.setMarked(std::nullopt);
    // One change for Monday, one for Tuesday and one for clearing the mark. Clearing it a second
    // time adds nothing.
    EXPECT_EQ(changes.count(), 3);

    // Rows coming on screen and leaving it notify nobody.
    days.shown[UUID::random()] = monday;
    days.shown.clear();
    EXPECT_EQ(changes.count(), 3);

    // Picking the same day twice is two requests.
    EXPECT_NE(DayJump::to(monday), DayJump::to(monday));
    // Equality covers the id as well as the day: a jump rebuilt from the same day and id is equal,
    // while each call above brought a new id.
    DayJump jump = DayJump::to(monday);
    EXPECT_EQ(jump, (DayJump{monday, jump.id}));
}

} // namespace
} // namespace corvanel
