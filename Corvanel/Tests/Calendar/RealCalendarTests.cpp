#include "Corvanel/Calendar/CalendarAccess.h"
#include "Corvanel/Calendar/UnplannedMeetingEvents.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelCore/Calendar/CalendarMatch.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/Tests/System/CalendarServiceLauncher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace corvanel {

namespace {

// Two local calendars of one week (from Monday 2026-03-02, times in UTC): a weekly series, an all-day
// event, a cancelled one, a declined one, one with a meeting room, one with a Meet link in its notes, and
// one invitation that shows in both calendars.
const char* workEvents =
    "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTART:20260302T100000Z\r\nDTEND:20260302T103000Z\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:  Weekly sync \r\nLOCATION:https://zoom.us/j/111\r\n"
    "ORGANIZER;CN=Boss:mailto:boss@example.com\r\n"
    "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:Me@Example.com\r\n"
    "ATTENDEE;CN=Ann Lee;PARTSTAT=NEEDS-ACTION:mailto:ann@example.com\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:offsite\r\nDTSTART;VALUE=DATE:20260303\r\nDTEND;VALUE=DATE:20260304\r\n"
    "SUMMARY:Offsite\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:cancelled\r\nDTSTART:20260302T120000Z\r\nDTEND:20260302T123000Z\r\nSTATUS:CANCELLED\r\n"
    "SUMMARY:Cancelled review\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:declined\r\nDTSTART:20260302T130000Z\r\nDTEND:20260302T133000Z\r\nSUMMARY:Declined chat\r\n"
    "ORGANIZER:mailto:bo@example.com\r\nATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com\r\n"
    "ATTENDEE;CN=Bo:mailto:bo@example.com\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:room\r\nDTSTART:20260302T140000Z\r\nDTEND:20260302T143000Z\r\nSUMMARY:Design review\r\n"
    "ORGANIZER:mailto:me@example.com\r\n"
    "ATTENDEE;CUTYPE=ROOM;CN=Room 4:mailto:room4@example.com\r\n"
    "ATTENDEE;CUTYPE=INDIVIDUAL;CN=Cy;PARTSTAT=TENTATIVE:mailto:cy@example.com\r\n"
    "DESCRIPTION:Notes and the call: https://meet.google.com/abc-defg-hij\\, see you\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:invite-1\r\nDTSTART:20260302T150000Z\r\nDTEND:20260302T160000Z\r\nSUMMARY:Partner call\r\n"
    "LOCATION:https://zoom.us/j/222\r\nORGANIZER:mailto:pat@partner.example\r\n"
    "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.com\r\nATTENDEE;CN=Pat:mailto:pat@partner.example\r\n"
    "END:VEVENT\r\n";
const char* homeEvents =
    "BEGIN:VEVENT\r\nUID:invite-1\r\nDTSTART:20260302T150000Z\r\nDTEND:20260302T160000Z\r\nSUMMARY:Partner call\r\n"
    "LOCATION:https://zoom.us/j/222\r\nORGANIZER:mailto:pat@partner.example\r\n"
    "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\r\nATTENDEE;CN=Pat:mailto:pat@partner.example\r\n"
    "END:VEVENT\r\n";

Date monday(double seconds = 0) { return Date::fromTimeIntervalSince1970(1772409600 + seconds); } // 00:00 UTC

// One calendar service for the whole suite: GLib keeps one session bus for the process.
struct RealCalendarService {
    // The suite's log, read back for the lines that the calendar writes.
    test::TemporaryFolder logs;
    test::PrivateSessionBus bus;
    std::optional<test::CalendarServiceLauncher> service;
    std::optional<std::string> failure;
};

RealCalendarService* realService = nullptr;

} // namespace

class RealCalendar : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The desktop's settings backend keeps a bus connection of its own that would end the process when
        // the test's bus goes away at the end of the suite; the libraries' settings stay in memory.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        realService = new RealCalendarService;
        FileLog::configure(realService->logs.path());
        realService->failure = realService->bus.start();
        if (realService->failure)
            return;
        realService->service.emplace(realService->bus);
        realService->service->addCalendar("work-calendar", "Work", workEvents);
        realService->service->addCalendar("home-calendar", "Home", homeEvents);
        realService->service->addMailIdentity("me-identity", "me@example.com");
        realService->failure = realService->service->start();
    }
    static void TearDownTestSuite() {
        delete realService;
        realService = nullptr;
    }

    void SetUp() override {
        if (realService->failure)
            GTEST_SKIP() << *realService->failure;
        CalendarAccess::Options options;
        options.now = [this] { return queue.now(); };
        options.worker = [](std::function<void()> work) { work(); };
        access = std::make_unique<CalendarAccess>(queue, std::move(options));
        queue.runDue();
    }
    // A case that stopped the service gives the cases after it one that runs, started again on the same
    // calendars, whatever order they run in.
    void TearDown() override {
        if (realService->failure || realService->service->running())
            return;
        realService->service->stopFactory();
        realService->service->stopRegistry();
        realService->failure = realService->service->start();
    }

    // This week's events by title.
    std::multimap<std::string, CalendarEvent> week() {
        std::multimap<std::string, CalendarEvent> byTitle;
        for (CalendarEvent& event : access->events(monday(), monday(7 * 86400)))
            byTitle.emplace(event.title, std::move(event));
        return byTitle;
    }

    ManualMainQueue queue;
    std::unique_ptr<CalendarAccess> access;
};

TEST_F(RealCalendar, ReadsTheFactsOfEveryKindOfEvent) {
    ASSERT_EQ(access->status(), CalendarAccess::Status::allowed);
    auto events = week();

    ASSERT_EQ(events.count("Weekly sync"), 1u) << "one occurrence this week";
    const CalendarEvent& sync = events.find("Weekly sync")->second;
    EXPECT_EQ(sync.start, monday(10 * 3600));
    EXPECT_EQ(sync.end, monday(10.5 * 3600));
    EXPECT_EQ(sync.response, CalendarEvent::Response::accepted);
    EXPECT_EQ(sync.people, (std::vector<CalendarEvent::Person>{{"Me", true, CalendarEvent::Response::accepted},
                                                               {"Ann Lee", false, CalendarEvent::Response::pending}}));
    EXPECT_EQ(sync.link, MeetingLink::recognize("https://zoom.us/j/111"));
    EXPECT_EQ(sync.account, "me@example.com");
    EXPECT_TRUE(sync.isYours);
    EXPECT_FALSE(sync.isSubscribed);
    EXPECT_TRUE(sync.isOfferable());

    ASSERT_EQ(events.count("Offsite"), 1u);
    EXPECT_TRUE(events.find("Offsite")->second.isAllDay);
    EXPECT_TRUE(events.find("Offsite")->second.isYours) << "no attendees: the calendar is writable";
    ASSERT_EQ(events.count("Cancelled review"), 1u);
    EXPECT_TRUE(events.find("Cancelled review")->second.isCanceled);
    ASSERT_EQ(events.count("Declined chat"), 1u);
    EXPECT_EQ(events.find("Declined chat")->second.response, CalendarEvent::Response::declined);

    ASSERT_EQ(events.count("Design review"), 1u);
    const CalendarEvent& review = events.find("Design review")->second;
    EXPECT_EQ(review.people, (std::vector<CalendarEvent::Person>{{"Cy", false, CalendarEvent::Response::tentative}}))
        << "the room is no person";
    EXPECT_EQ(review.response, std::nullopt) << "the user organises";
    EXPECT_TRUE(review.isYours);
    ASSERT_TRUE(review.link);
    EXPECT_EQ(review.link->linkMeetCode(), "abc-defg-hij");
    EXPECT_EQ(review.series, std::nullopt);
}

TEST_F(RealCalendar, OccurrencesOfASeriesAndCopiesOfAnInvitationStayApart) {
    std::vector<CalendarEvent> series;
    for (CalendarEvent& event : access->events(monday(), monday(14 * 86400)))
        if (event.title == "Weekly sync")
            series.push_back(std::move(event));
    ASSERT_EQ(series.size(), 2u);
    EXPECT_NE(series[0].id, series[1].id);
    ASSERT_TRUE(series[0].series);
    EXPECT_EQ(series[0].series->size(), 24u);
    EXPECT_EQ(series[0].series, series[1].series);

    auto events = week();
    ASSERT_EQ(events.count("Partner call"), 2u) << "one invitation in two calendars";
    std::vector<CalendarEvent> copies;
    for (auto [at, end] = events.equal_range("Partner call"); at != end; ++at)
        copies.push_back(at->second);
    EXPECT_NE(copies[0].id, copies[1].id);
    std::vector<CalendarMatch::Group> groups = CalendarMatch::groupEvents(copies);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[0].first.response, CalendarEvent::Response::accepted) << "the accepted copy represents it";

    CalendarService::Recording recording{monday(15 * 3600 + 60), monday(15 * 3600 + 1800), std::string("zoom"),
                                         std::nullopt, {}};
    EXPECT_EQ(access->bestEvent(recording, monday(), monday(86400))->title, "Partner call");
}

TEST_F(RealCalendar, AnUnplannedMeetingGetsAnEventInACalendarOfItsOwn) {
    test::TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    // The calendar lines written so far in the suite.
    auto logged = [&] {
        FileLog::flush();
        std::ifstream file(realService->logs.path() / "debug.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            if (auto at = line.find("calendar: "); at != std::string::npos)
                lines.push_back(line.substr(at));
        return lines;
    };
    UnplannedMeetingEvents unplanned(defaults, *access);
    Meeting meeting;
    meeting.id = *UUID::parse("E1000000-0000-0000-0000-000000000000");
    meeting.title = "Hallway chat";
    meeting.createdAt = monday(20 * 3600);
    meeting.duration = 600;
    meeting.pauses = std::vector<Meeting::Pause>{Meeting::Pause{.at = 60, .duration = 120}};
    auto written = [&] {
        std::vector<CalendarEvent> found;
        for (CalendarEvent& event : access->events(monday(19 * 3600), monday(22 * 3600)))
            found.push_back(std::move(event));
        return found;
    };

    unplanned.addUnplannedMeetingEvent(meeting);
    unplanned.addUnplannedMeetingEvent(meeting);
    std::vector<CalendarEvent> events = written();
    ASSERT_EQ(events.size(), 1u) << "one event, however often asked";
    EXPECT_EQ(events[0].title, "Hallway chat");
    EXPECT_EQ(events[0].end.timeIntervalSince(events[0].start), 720) << "the pauses count";
    const std::optional<std::string> own = defaults.string(UnplannedMeetingEvents::corvanelCalendarKey);
    ASSERT_TRUE(own);
    EXPECT_EQ(events[0].id.substr(0, own->size() + 1), *own + "/");
    const auto calendars = access->store()->calendars();
    auto made = std::find_if(calendars.begin(), calendars.end(), [&](const auto& c) { return c.uid == *own; });
    ASSERT_NE(made, calendars.end());
    EXPECT_EQ(made->title, "Corvanel");
    EXPECT_EQ(unplanned.ownCalendarPlace().kind, UnplannedMeetingEvents::Place::Kind::thisComputer);
    // The event links to the meeting itself, at no time in it.
    const platform::CalendarStore::Read read =
        access->store()->occurrences(monday(19 * 3600).timeIntervalSince1970(), monday(22 * 3600).timeIntervalSince1970());
    ASSERT_EQ(read.occurrences.size(), 1u);
    EXPECT_EQ(read.occurrences[0].url, "corvanel://meeting/E1000000-0000-0000-0000-000000000000");
    // The line gives the recorded seconds, without the pauses.
    const std::vector<std::string> madeLines = logged();
    EXPECT_NE(std::find(madeLines.begin(), madeLines.end(), "calendar: made Corvanel's own calendar in On This Computer"),
              madeLines.end())
        << ::testing::PrintToString(madeLines);
    EXPECT_NE(std::find(madeLines.begin(), madeLines.end(),
                        "calendar: added unplanned meeting E1000000, 600 s, to Corvanel"),
              madeLines.end())
        << ::testing::PrintToString(madeLines);

    // A meeting in the user's own weekly sync gets none.
    Meeting covered = meeting;
    covered.id = *UUID::parse("E2000000-0000-0000-0000-000000000000");
    covered.createdAt = monday(10 * 3600 + 300);
    unplanned.addUnplannedMeetingEvent(covered);
    EXPECT_FALSE(unplanned.readAdded().contains(covered.id));

    // Renamed, the event follows; gone, it goes.
    meeting.title = "Design chat";
    unplanned.removeEventsOfDeletedMeetings({meeting}, [](const UUID&) { return false; });
    unplanned.flush();
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0].title, "Design chat");
    unplanned.removeEventsOfDeletedMeetings({}, [](const UUID&) { return true; });
    unplanned.flush();
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(unplanned.readAdded().empty());
    EXPECT_EQ(logged().back(), "calendar: removed the event of deleted meeting E1000000");

    // A chosen calendar that was deleted sends the next event to the own calendar.
    defaults.set(UnplannedMeetingEvents::unplannedMeetingsCalendarKey, "deleted-calendar");
    unplanned.addUnplannedMeetingEvent(meeting);
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0].id.substr(0, own->size() + 1), *own + "/");

    // Its event deleted by the user: at the next rename the entry goes, with no line.
    access->store()->removeEvent(unplanned.readAdded().at(meeting.id).eventID);
    const std::size_t lines = logged().size();
    meeting.title = "Corridor chat";
    unplanned.removeEventsOfDeletedMeetings({meeting}, [](const UUID&) { return false; });
    unplanned.flush();
    EXPECT_TRUE(unplanned.readAdded().empty());
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(logged().size(), lines);
}

TEST_F(RealCalendar, AServiceThatStopsGivesEmptyReadsAndThenNoAccess) {
    ASSERT_FALSE(week().empty());
    realService->service->stopFactory();
    EXPECT_TRUE(access->events(monday(), monday(7 * 86400)).empty());
    EXPECT_TRUE(access->events(monday(), monday(7 * 86400)).empty());
    realService->service->stopRegistry();
    EXPECT_FALSE(access->requestAccess());
    EXPECT_EQ(access->status(), CalendarAccess::Status::denied);
    EXPECT_TRUE(access->events(monday(), monday(7 * 86400)).empty());
}

} // namespace corvanel
