#include "Platform/Text/LocalCalendar.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvanel::platform;

namespace {

// 2026-03-29 01:00 UTC: Berlin springs from 02:00 to 03:00.
constexpr double springChange = 1774746000;

TEST(LocalCalendarTest, ReadsOnlyRealDaysInTheExactForm) {
    LocalCalendar berlin("Europe/Berlin");
    EXPECT_EQ(berlin.startOfDay("2026-03-29"), springChange - 2 * 3600);
    EXPECT_EQ(berlin.startOfDay("2026-03-30"), springChange + 21 * 3600);
    EXPECT_EQ(LocalCalendar("UTC").startOfDay("1970-01-02"), 86400);
    EXPECT_EQ(LocalCalendar("UTC").startOfDay("2024-02-29"), 1709164800);
    for (const char* bad : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01", "26-01-01",
                            "2026-01-01 ", "2026/01/01", "", "２０２６-01-01"})
        EXPECT_EQ(berlin.startOfDay(bad), std::nullopt) << bad;
}

TEST(LocalCalendarTest, StepsByCalendarUnitsAndWritesPatterns) {
    LocalCalendar berlin("Europe/Berlin");
    double noonAfter = springChange + 9 * 3600; // 12:00 summer time
    EXPECT_EQ(berlin.adding(LocalCalendar::Unit::day, -1, noonAfter), noonAfter - 23 * 3600);
    EXPECT_EQ(berlin.adding(LocalCalendar::Unit::hour, -24, noonAfter), noonAfter - 24 * 3600);
    EXPECT_EQ(berlin.format(noonAfter + 59.9, "yyyy-MM-dd HH:mm"), "2026-03-29 12:00");
    EXPECT_EQ(berlin.offsetSeconds(noonAfter), 7200);
    EXPECT_EQ(berlin.offsetSeconds(noonAfter - 86400), 3600);
    EXPECT_EQ(berlin.adding(LocalCalendar::Unit::year, -3'000'000'000LL, noonAfter), std::nullopt);
    EXPECT_EQ(berlin.adding(LocalCalendar::Unit::year, -1'000'000'000, noonAfter), std::nullopt);
    EXPECT_EQ(berlin.zoneID(), "Europe/Berlin");
}

TEST(LocalCalendarTest, StartsOfDaysAndMonthsAndSkeletons) {
    LocalCalendar berlin("Europe/Berlin");
    double dayStart = springChange - 2 * 3600;
    // Any instant of the 23-hour day starts it, its last second too; the next day starts the next.
    for (double time : {dayStart, springChange, springChange + 21 * 3600 - 1})
        EXPECT_EQ(berlin.startOfDay(time), dayStart) << time;
    EXPECT_EQ(berlin.startOfDay(springChange + 21 * 3600), springChange + 21 * 3600);
    EXPECT_EQ(berlin.startOfMonth(springChange), *berlin.startOfDay("2026-03-01"));
    EXPECT_EQ(berlin.startOfMonth(*berlin.startOfDay("2026-04-01")), *berlin.startOfDay("2026-04-01"));
    EXPECT_EQ(berlin.startOfDay(std::nan("")), std::nullopt);
    EXPECT_TRUE(berlin.isSameDay(dayStart, springChange));
    EXPECT_FALSE(berlin.isSameDay(dayStart - 1, dayStart));
    EXPECT_TRUE(berlin.isSameYear(*berlin.startOfDay("2026-01-01"), *berlin.startOfDay("2027-01-01") - 1));
    EXPECT_FALSE(berlin.isSameYear(*berlin.startOfDay("2026-01-01"), *berlin.startOfDay("2026-01-01") - 1));

    EXPECT_EQ(berlin.formatSkeleton(springChange, "yEEEEMMMMd", "en_US"), "Sunday, March 29, 2026");
    EXPECT_EQ(berlin.formatSkeleton(springChange, "EEEEMMMMd", "de_DE.UTF-8"), "Sonntag, 29. März");
    EXPECT_EQ(berlin.formatSkeleton(std::nan(""), "EEEEMMMMd", "en_US"), "");
}

} // namespace
