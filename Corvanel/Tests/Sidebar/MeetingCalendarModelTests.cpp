/*
 * Drives the calendar popup's model without a view, in UTC and with a fixed noon as the present,
 * so months and today's cell do not depend on when the tests run. A helper loads a list of meeting
 * days, and the tests then page, press keys or read cells. The model holds the shown month and the
 * keyboard cursor, and its months model hands out one page of day cells for each month. Item model
 * testers check the models' own consistency while they change.
 */
#include "Corvanel/Sidebar/CalendarDaysModel.h"
#include "Corvanel/Sidebar/MeetingCalendarModel.h"
#include "Corvanel/Tests/QtTestApplication.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using Key = MeetingCalendarModel::Key;

// UTC has no clock changes, so a day here is always 24 hours and noon is 12 * 3600 seconds after
// its start.
platform::LocalCalendar utc() { return platform::LocalCalendar("UTC"); }

// The first instant of a day in UTC, as the sidebar's groups carry it.
Date day(const char* text) { return Date::fromTimeIntervalSince1970(*utc().startOfDay(std::string_view(text))); }
// Noon on Wednesday 2026-12-16.
const Date now = Date::fromTimeIntervalSince1970(*utc().startOfDay(std::string_view("2026-12-16")) + 12 * 3600);

// Gives an absent date a readable form, so a missing cursor or start can stand in the case tables
// as plain text.
std::string text(std::optional<Date> date) {
    return date ? utc().format(date->timeIntervalSince1970(), "yyyy-MM-dd") : "none";
}

struct Calendar {
    // The body runs after the members are built, so the months tester is already attached and sees
    // the changes that load makes. Calendar and locale are set before load, which takes the
    // meeting days, the day to open at and the present moment.
    Calendar(std::vector<Date> days, std::optional<Date> openAt = std::nullopt, std::string locale = "en_US") {
        model.setCalendar(utc());
        model.setLocaleID(std::move(locale));
        model.load(days, openAt, now);
    }
    std::string shown() const { return utc().format(model.shownMonth().timeIntervalSince1970(), "yyyy-MM"); }
    // The page of the month shown at the time of the call. After paging, an earlier reference
    // still means the earlier month.
    CalendarDaysModel& page() { return *model.monthsModel()->days(model.monthIndex()); }

    // The order of these members matters: the application is made before the Qt objects and
    // destroyed after them, and the tester needs the model it watches.
    test::QtTestApplication app;
    MeetingCalendarModel model;
    QAbstractItemModelTester monthsTester{model.monthsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Months run from the earliest meeting's month to the present one, or to a later month that has a
// meeting: March 2025 to December 2026 is 10 + 12 = 22. A lone meeting in February 2027 gives that
// month only, without today's. The start is the day to open at if it has meetings, otherwise the
// newest meeting day.
TEST(MeetingCalendarModelTest, OpensOnTheRightMonthWithItsMonthsAndArrows) {
    struct Case {
        const char* name;
        std::vector<Date> days;
        std::optional<Date> openAt;
        const char* shown;
        std::size_t months;
        const char* first;
        bool canGoBack, canGoForward;
        const char* start;
    };
    const Case cases[] = {
        {"one month of last year", {day("2025-03-10"), day("2025-03-04")}, std::nullopt, "2025-03", 22, "2025-03",
         false, true, "2025-03-10"},
        {"open at a day without meetings", {day("2026-10-05"), day("2026-12-02")}, day("2026-11-20"), "2026-11", 3,
         "2026-10", true, true, "2026-12-02"},
        {"open at a day with meetings", {day("2026-10-05"), day("2026-12-02")}, day("2026-10-05"), "2026-10", 3,
         "2026-10", false, true, "2026-10-05"},
        {"no meetings", {}, std::nullopt, "2026-12", 1, "2026-12", false, false, "none"},
        {"a meeting ahead of today", {day("2027-02-03")}, std::nullopt, "2027-02", 1, "2027-02", false, false,
         "2027-02-03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calendar calendar(c.days, c.openAt);
        EXPECT_EQ(calendar.shown(), c.shown);
        // Stops the case on a wrong count, so front and back below are read from a list that is
        // not empty.
        ASSERT_EQ(calendar.model.months().size(), c.months);
        EXPECT_EQ(utc().format(calendar.model.months().front().timeIntervalSince1970(), "yyyy-MM"), c.first);
        // The list is tested for emptiness first, because front needs an element. The present
        // month is the last one unless the meeting lies ahead of it.
        EXPECT_EQ(utc().format(calendar.model.months().back().timeIntervalSince1970(), "yyyy-MM"),
                  c.days.empty() || c.days.front() < now ? "2026-12" : "2027-02");
        EXPECT_EQ(calendar.model.canGoBack(), c.canGoBack);
        EXPECT_EQ(calendar.model.canGoForward(), c.canGoForward);
        EXPECT_EQ(text(calendar.model.start()), c.start);
        // Opening sets only the start; the cursor stays empty until a key is pressed.
        EXPECT_FALSE(calendar.model.cursor().has_value());
    }
}

TEST(MeetingCalendarModelTest, TheArrowsPageThroughTheMonthsAndStopAtTheEnds) {
    // The months are October, November and December 2026, so two steps forward reach the end and a
    // third must change nothing.
    Calendar calendar({day("2026-10-05")});
    EXPECT_EQ(calendar.shown(), "2026-10");
    calendar.model.previousMonth();
    EXPECT_EQ(calendar.shown(), "2026-10");
    calendar.model.nextMonth();
    calendar.model.nextMonth();
    EXPECT_EQ(calendar.shown(), "2026-12");
    EXPECT_FALSE(calendar.model.canGoForward());
    calendar.model.nextMonth();
    EXPECT_EQ(calendar.shown(), "2026-12");
    // Paging by hand to the first month disables the previous arrow.
    calendar.model.setMonthIndex(0);
    EXPECT_FALSE(calendar.model.canGoBack());
    EXPECT_EQ(calendar.model.title(), "October 2026");
}

// The first arrow, whichever it is, puts the cursor on the start. After that left and right go to
// the neighbouring meeting day, and up and down to the nearest one at least seven days away. An
// arrow with nowhere to go still counts as handled; keys are refused only without meetings, or for
// Return and Space without a cursor.
TEST(MeetingCalendarModelTest, TheKeyboardCursorRestsOnlyOnMeetingDays) {
    struct Press {
        Key key;
        bool handled;
        const char* cursor;
    };
    struct Case {
        const char* name;
        std::vector<Date> days;
        std::optional<Date> openAt;
        bool rightToLeft;
        std::vector<Press> presses;
        std::vector<std::string> picks;
    };
    // The gaps are 11, 3 and 6 days. From December 1, down skips the 4th, 3 days on, and takes the
    // 10th, 9 days on. From the 10th, up skips the 4th, 6 days back, and takes the 1st.
    const std::vector<Date> spread{day("2026-11-20"), day("2026-12-01"), day("2026-12-04"), day("2026-12-10")};
    const Case cases[] = {
        {"the first arrow lands on the start", spread, day("2026-11-25"), false,
         {{Key::left, true, "2026-12-10"}}, {}},
        {"right at the last day moves nothing", spread, std::nullopt, false,
         {{Key::right, true, "2026-12-10"}, {Key::right, true, "2026-12-10"}}, {}},
        {"left at the first day moves nothing", spread, day("2026-11-20"), false,
         {{Key::up, true, "2026-11-20"}, {Key::left, true, "2026-11-20"}}, {}},
        {"left and right walk the meeting days", spread, std::nullopt, false,
         {{Key::down, true, "2026-12-10"}, {Key::left, true, "2026-12-04"}, {Key::left, true, "2026-12-01"},
          {Key::right, true, "2026-12-04"}}, {}},
        {"down to a meeting 9 days on", spread, day("2026-12-01"), false,
         {{Key::down, true, "2026-12-01"}, {Key::down, true, "2026-12-10"}}, {}},
        {"not down to one only 3 days on", {day("2026-12-01"), day("2026-12-04")}, day("2026-12-01"), false,
         {{Key::down, true, "2026-12-01"}, {Key::down, true, "2026-12-01"}}, {}},
        {"up to a meeting at least a week back", spread, std::nullopt, false,
         {{Key::up, true, "2026-12-10"}, {Key::up, true, "2026-12-01"}, {Key::up, true, "2026-11-20"}}, {}},
        {"Return without a cursor", spread, std::nullopt, false,
         {{Key::returnKey, false, "none"}, {Key::space, false, "none"}}, {}},
        {"Return and Space pick the cursor's day", spread, std::nullopt, false,
         {{Key::left, true, "2026-12-10"}, {Key::returnKey, true, "2026-12-10"}, {Key::left, true, "2026-12-04"},
          {Key::space, true, "2026-12-04"}},
         {"2026-12-10", "2026-12-04"}},
        {"no meetings ignores every key", {}, std::nullopt, false,
         {{Key::left, false, "none"}, {Key::down, false, "none"}, {Key::returnKey, false, "none"}}, {}},
        {"right to left swaps the arrows", spread, day("2026-12-01"), true,
         {{Key::left, true, "2026-12-01"}, {Key::left, true, "2026-12-04"}, {Key::right, true, "2026-12-01"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calendar calendar(c.days, c.openAt);
        // Set before the first press, as it reverses what left and right mean: left then goes to
        // the later meeting day.
        calendar.model.setRightToLeft(c.rightToLeft);
        QSignalSpy picks(&calendar.model, &MeetingCalendarModel::picked);
        for (const Press& press : c.presses) {
            EXPECT_EQ(calendar.model.press(press.key), press.handled);
            // Checked after each press, so a wrong step is caught where it happens and not only at
            // the last position.
            EXPECT_EQ(text(calendar.model.cursor()), press.cursor);
        }
        std::vector<std::string> picked;
        // The signal carries a QDateTime in milliseconds; dividing by 1000.0 gives the seconds
        // that Date takes.
        for (const QList<QVariant>& arguments : picks)
            picked.push_back(text(Date::fromTimeIntervalSince1970(arguments.at(0).toDateTime().toMSecsSinceEpoch() / 1000.0)));
        EXPECT_EQ(picked, c.picks);
    }
}

TEST(MeetingCalendarModelTest, TheCursorPagesToItsMonthAndRedrawsOnlyItsCells) {
    Calendar calendar({day("2026-11-20"), day("2026-12-01")}, day("2026-12-01"));
    // Kept across the paging below, so that the spy can count what happens to December after
    // November is shown.
    CalendarDaysModel& december = calendar.page();
    QAbstractItemModelTester tester(&december, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&december, &QAbstractItemModel::dataChanged);
    calendar.model.press(Key::left);
    EXPECT_EQ(changes.count(), 1); // the cursor's cell
    // The cursor goes from December 1 to November 20, which changes the shown month and clears one
    // cell on the December page.
    calendar.model.press(Key::left);
    EXPECT_EQ(calendar.shown(), "2026-11");
    EXPECT_EQ(changes.count(), 2); // and out of it again
    // Cells count from zero after the blanks, so the 20th sits at leadingBlanks() + 19.
    EXPECT_EQ(calendar.page().data(calendar.page().index(calendar.page().leadingBlanks() + 19), CalendarDaysModel::isCursorRole),
              true);
}

// February 2026 starts on a Sunday, which gives no blanks in a week that starts on Sunday and six
// in one that starts on Monday. The month itself stays the same; only the locale moves it within
// the grid.
TEST(MeetingCalendarModelTest, MonthGridsStartOnTheLocalesFirstWeekday) {
    struct Case {
        const char* name;
        const char* locale;
        const char* month;
        int blanks;
        int days;
        const char* firstSymbol;
    };
    const Case cases[] = {
        {"Sunday first, a month that starts on a Wednesday", "en_US", "2026-04-01", 3, 30, "S"},
        {"Monday first, the same month", "de_DE", "2026-04-01", 2, 30, "M"},
        {"a 28-day February on the first weekday", "en_US", "2026-02-01", 0, 28, "S"},
        {"a month starting on a Sunday, Monday first", "de_DE", "2026-02-01", 6, 28, "M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calendar calendar({day(c.month)}, std::nullopt, c.locale);
        CalendarDaysModel& page = calendar.page();
        QAbstractItemModelTester tester(&page, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Six rows of seven hold the longest case, 6 blanks and 31 days, which makes 37 cells and
        // would not fit in five rows.
        ASSERT_EQ(page.rowCount(), 42);
        EXPECT_EQ(page.leadingBlanks(), c.blanks);
        std::vector<int> numbers;
        for (const auto& cell : page.cells())
            numbers.push_back(cell.number);
        for (int index = 0; index < 42; ++index) {
            // Zero marks a cell outside the month. With 3 blanks and 30 days, cell 3 is day 1,
            // cell 32 is day 30 and cell 33 is empty again.
            const int expected = index < c.blanks || index >= c.blanks + c.days ? 0 : index - c.blanks + 1;
            EXPECT_EQ(numbers[static_cast<std::size_t>(index)], expected) << "cell " << index;
        }
        EXPECT_EQ(calendar.model.weekdaySymbols().size(), 7);
        EXPECT_EQ(calendar.model.weekdaySymbols().front().toStdString(), c.firstSymbol);
        // The lit day carries its date and full name; the others neither.
        const QModelIndex first = page.index(c.blanks);
        // The only meeting day is the first of the month, so it sits right after the blanks and
        // the next cell must be unlit.
        EXPECT_EQ(page.data(first, CalendarDaysModel::isLitRole), true);
        EXPECT_FALSE(page.data(first, CalendarDaysModel::accessibleNameRole).toString().isEmpty());
        EXPECT_EQ(page.data(page.index(c.blanks + 1), CalendarDaysModel::isLitRole), false);
        EXPECT_TRUE(page.data(page.index(c.blanks + 1), CalendarDaysModel::accessibleNameRole).toString().isEmpty());
    }
    // The 28-day February on the first weekday fills exactly four rows.
    Calendar february({day("2026-02-01")});
    EXPECT_EQ(february.page().cells()[27].number, 28);
    EXPECT_EQ(february.page().cells()[28].number, 0);
}

TEST(MeetingCalendarModelTest, TodayIsMarkedWithOrWithoutMeetingsAndPagesAreMadeLazily) {
    Calendar calendar({day("2026-03-02")});
    // Loading the months makes no page, not even for the month shown. Asking for one page makes
    // that one alone.
    EXPECT_EQ(calendar.model.monthsModel()->madePages(), 0);
    CalendarDaysModel& december = *calendar.model.monthsModel()->days(static_cast<int>(calendar.model.months().size()) - 1);
    EXPECT_EQ(calendar.model.monthsModel()->madePages(), 1);
    // Stays at -1 if no cell is marked, and the assertion below then ends the test before it is
    // used as an index.
    int today = -1;
    for (std::size_t index = 0; index < december.cells().size(); ++index)
        if (december.cells()[index].isToday)
            today = static_cast<int>(index);
    ASSERT_GE(today, 0);
    EXPECT_EQ(december.cells()[static_cast<std::size_t>(today)].number, 16);
    // The only meeting is in March, so today's cell is marked but has no date.
    EXPECT_FALSE(december.cells()[static_cast<std::size_t>(today)].date.has_value());
}

} // namespace
} // namespace corvanel
