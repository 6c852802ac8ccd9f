/*
 * Checks the one-line description of a meeting and the duration, day and minute formatters beside
 * it. Durations run through a table of plain numbers. The full line is checked by altering a copy
 * of one base meeting and comparing whole strings, so order and separators count too. Each
 * calendar names its zone, which keeps results independent of the machine's own.
 */
#include "Corvanel/CommandLine/MeetingSummaryLine.h"

#include "Platform/Text/LocalCalendar.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

TEST(MeetingSummaryLineTest, WritesShortDurations) {
    // The unit is picked before rounding, so 59.6 stays in seconds as 60 s. Minutes are rounded
    // before hours are split off: 3570 / 60 = 59.5 becomes 60 minutes, hence 1 h. Huge values stop
    // at 10^15 minutes.
    const std::vector<std::pair<double, std::string>> cases{
        {0.4, "0 s"},      {0.5, "1 s"},          {42, "42 s"},       {59.4, "59 s"},    {59.6, "60 s"},
        {89, "1 min"},     {90, "2 min"},         {3539, "59 min"},   {3570, "1 h"},     {5400, "1 h 30 min"},
        {7200, "2 h"},     {36000 + 61, "10 h 1 min"}, {1e300, "16666666666666 h 40 min"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(shortDurationText(seconds), text) << seconds;
}

TEST(MeetingSummaryLineTest, DescribesWhenHowLongWhereAndWhetherTranscribed) {
    platform::LocalCalendar calendar("Europe/Berlin");
    Meeting base;
    // This is 09:30:59 in Berlin; the seconds are dropped, not rounded.
    base.createdAt = *Date::fromISO8601("2026-10-01T07:30:59Z");
    base.state = Meeting::State::transcribed;

    auto with = [&](auto change) {
        Meeting meeting = base;
        change(meeting);
        return meetingSummaryLine(meeting, calendar);
    };
    EXPECT_EQ(with([](Meeting& m) { m.duration = 0.4; }), "2026-10-01 09:30");
    EXPECT_EQ(with([](Meeting& m) {
                  m.duration = 5400;
                  m.origin = Meeting::Origin{"googleMeet", std::nullopt, std::nullopt};
              }),
              "2026-10-01 09:30, 1 h 30 min, Google Meet");
    EXPECT_EQ(with([](Meeting& m) { m.origin = Meeting::Origin{"Jabber", std::nullopt, std::nullopt}; }),
              "2026-10-01 09:30, Jabber");
    EXPECT_EQ(with([](Meeting& m) {
                  m.capture = "room";
                  m.duration = 89;
              }),
              "2026-10-01 09:30, 1 min, in a room");
    EXPECT_EQ(with([](Meeting& m) {
                  m.state = Meeting::State::recording;
                  m.capture = "room";
              }),
              "2026-10-01 09:30, in a room, no transcript yet");
    EXPECT_EQ(with([](Meeting& m) { m.state = Meeting::State::needsTranscription; }),
              "2026-10-01 09:30, no transcript yet");
    // A damaged file's duration is clamped, not overflowed.
    EXPECT_EQ(with([](Meeting& m) { m.duration = 1e308; }), "2026-10-01 09:30, 16666666666666 h 40 min");
}

TEST(MeetingSummaryLineTest, WritesDaysInTheCalendarsZone) {
    // 22:30Z is 00:30 on the 2nd in Berlin, but 18:30 on the 1st in New York.
    Date lateEvening = *Date::fromISO8601("2026-10-01T22:30:00Z");
    EXPECT_EQ(dayText(lateEvening, platform::LocalCalendar("Europe/Berlin")), "2026-10-02");
    EXPECT_EQ(dayText(lateEvening, platform::LocalCalendar("America/New_York")), "2026-10-01");
    EXPECT_EQ(minuteText(lateEvening, platform::LocalCalendar("UTC")), "2026-10-01 22:30");
}

} // namespace
