#include "Corvanel/Calendar/UnplannedMeetingEvents.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/Calendar/InMemoryCalendar.h"

#include <gtest/gtest.h>

namespace corvanel {

namespace {

using Calendar = platform::CalendarStore::Calendar;
using Source = platform::CalendarStore::Source;

const Source localPlace{"local-stub", "On This Computer", true};
const Source workPlace{"work-account", "Work", false};

} // namespace

class UnplannedMeetingEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.setSources(localPlace, workPlace);
        CalendarAccess::Options options;
        options.open = [this]() -> platform::CalendarStore& { return store; };
        options.now = [this] { return queue.now(); };
        options.worker = [](std::function<void()> work) { work(); };
        access = std::make_unique<CalendarAccess>(queue, std::move(options));
        queue.runDue();
        events = std::make_unique<UnplannedMeetingEvents>(defaults, *access);
    }

    // A meeting of 600 s recorded from 2026-03-02 10:00 UTC with a pause of 60 s.
    Meeting recorded(const std::string& title, const char* id = "A1000000-0000-0000-0000-000000000000") {
        Meeting meeting;
        meeting.id = *UUID::parse(id);
        meeting.title = title;
        meeting.createdAt = Date::fromTimeIntervalSince1970(1772445600);
        meeting.duration = 600.7;
        meeting.pauses = std::vector<Meeting::Pause>{Meeting::Pause{.at = 100, .duration = 60}};
        return meeting;
    }

    test::TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    ManualMainQueue queue;
    platform::InMemoryCalendar store;
    std::unique_ptr<CalendarAccess> access;
    std::unique_ptr<UnplannedMeetingEvents> events;
};


TEST_F(UnplannedMeetingEventsTest, AnUnplannedMeetingGetsOneEventInANewOwnCalendar) {
    const Meeting meeting = recorded("Hallway chat");
    events->addUnplannedMeetingEvent(meeting);
    auto written = store.writtenEvents();
    ASSERT_EQ(written.size(), 1u);
    const platform::CalendarOccurrence& event = written.begin()->second;
    EXPECT_EQ(event.calendar.title, "Corvanel");
    EXPECT_EQ(event.calendar.sourceUID, "local-stub");
    EXPECT_EQ(store.colors().at(event.calendar.uid), "#0F8A86");
    EXPECT_EQ(event.summary, "Hallway chat");
    EXPECT_EQ(event.url, "corvanel://meeting/A1000000-0000-0000-0000-000000000000");
    EXPECT_NEAR(*event.end - *event.start, 660.7, 1e-3) << "the end takes in the pause";
    EXPECT_EQ(events->readAdded().at(meeting.id), (UnplannedMeetings::Added{written.begin()->first, "Hallway chat"}));
    EXPECT_EQ(defaults.string(UnplannedMeetingEvents::corvanelCalendarKey), event.calendar.uid);

    events->addUnplannedMeetingEvent(meeting);
    EXPECT_EQ(store.writtenEvents().size(), 1u) << "written once";
    EXPECT_EQ(events->ownCalendarPlace(), (UnplannedMeetingEvents::Place{UnplannedMeetingEvents::Place::Kind::thisComputer, {}}));

    // Renamed, then gone.
    events->removeEventsOfDeletedMeetings({recorded("Design chat")}, [](const UUID&) { return false; });
    events->flush();
    EXPECT_EQ(store.writtenEvents().begin()->second.summary, "Design chat");
    EXPECT_EQ(events->readAdded().at(meeting.id).title, "Design chat");
    events->removeEventsOfDeletedMeetings({}, [](const UUID&) { return true; });
    events->flush();
    EXPECT_TRUE(store.writtenEvents().empty());
    EXPECT_TRUE(events->readAdded().empty());
}

TEST_F(UnplannedMeetingEventsTest, CoveredMeetingsAndMeetingsWithEventsGetNone) {
    platform::CalendarOccurrence planned;
    planned.calendar = {"personal", "Personal", "local-stub", "On This Computer", true, false};
    planned.uid = "planned";
    planned.start = 1772445600 - 300;
    planned.end = 1772445600 + 1800;
    planned.summary = "Standup";
    planned.location = "https://zoom.us/j/1";
    store.add(planned);
    events->addUnplannedMeetingEvent(recorded("Standup recording"));
    Meeting named = recorded("Named", "B1000000-0000-0000-0000-000000000000");
    named.createdAt = named.createdAt.addingTimeInterval(7200);
    named.event = Meeting::Event{"Named", {}, {}, {}};
    events->addUnplannedMeetingEvent(named);
    Meeting empty = recorded("Empty", "C1000000-0000-0000-0000-000000000000");
    empty.createdAt = empty.createdAt.addingTimeInterval(7200);
    empty.duration = 0;
    empty.pauses.reset();
    events->addUnplannedMeetingEvent(empty);
    defaults.set(UnplannedMeetingEvents::addsUnplannedMeetingsKey, false);
    Meeting off = recorded("Off", "D1000000-0000-0000-0000-000000000000");
    off.createdAt = off.createdAt.addingTimeInterval(7200);
    events->addUnplannedMeetingEvent(off);
    EXPECT_TRUE(store.writtenEvents().empty());
}

TEST_F(UnplannedMeetingEventsTest, RefusingSourcesAndChosenCalendarsThatCannotTakeTheEvent) {
    // The local place refuses: the default calendar's place is tried next, and the refusal is kept.
    store.refuseCalendarsIn("local-stub");
    store.setSources(Source{"zz-local", "On This Computer", true}, workPlace);
    store.refuseCalendarsIn("zz-local");
    store.addCalendar(Calendar{"old-own", "Corvanel", "work-account", "Work", false, false});
    events->addUnplannedMeetingEvent(recorded("First"));
    ASSERT_EQ(store.writtenEvents().size(), 1u);
    const Calendar own = store.writtenEvents().begin()->second.calendar;
    EXPECT_NE(own.uid, "old-own") << "a read-only Corvanel calendar is passed over";
    EXPECT_EQ(own.sourceUID, "work-account");
    EXPECT_EQ(defaults.object(UnplannedMeetingEvents::corvanelCalendarRefusedKey), JsonValue::array({"zz-local"}));
    EXPECT_EQ(events->ownCalendarPlace(), (UnplannedMeetingEvents::Place{UnplannedMeetingEvents::Place::Kind::source, "Work"}));

    // A chosen calendar that turned read-only, or was deleted, sends the event to the own calendar.
    store.addCalendar(Calendar{"team", "Team", "work-account", "Work", true, false});
    defaults.set(UnplannedMeetingEvents::unplannedMeetingsCalendarKey, "team");
    events->addUnplannedMeetingEvent(recorded("Second", "B2000000-0000-0000-0000-000000000000"));
    store.setWritable("team", false);
    events->addUnplannedMeetingEvent(recorded("Third", "C2000000-0000-0000-0000-000000000000"));
    std::map<std::string, std::string> calendarOf;
    for (const auto& [id, event] : store.writtenEvents())
        calendarOf[**event.summary] = event.calendar.uid;
    EXPECT_EQ(calendarOf["Second"], "team");
    EXPECT_EQ(calendarOf["Third"], own.uid);

    // Every source refused: no calendar, nothing written.
    store.refuseCalendarsIn("work-account");
    store.removeCalendar(own.uid);
    events->addUnplannedMeetingEvent(recorded("Fourth", "D2000000-0000-0000-0000-000000000000"));
    EXPECT_FALSE(events->readAdded().contains(*UUID::parse("D2000000-0000-0000-0000-000000000000")));
}

TEST_F(UnplannedMeetingEventsTest, WritableCalendarsAreGroupedAndOrderedAsNames) {
    for (Calendar calendar : {Calendar{"c10", "Calendar 10", "work-account", "Work", true, false},
                              Calendar{"c9", "Calendar 9", "work-account", "Work", true, false},
                              Calendar{"home", "Home", "local-stub", "On This Computer", true, false},
                              Calendar{"ro", "Holidays", "local-stub", "On This Computer", false, false},
                              Calendar{"bd", "Birthdays", "contacts-stub", "Contacts", true, true}})
        store.addCalendar(calendar);
    events->addUnplannedMeetingEvent(recorded("Made the own"));
    std::vector<std::pair<std::string, std::vector<std::string>>> shown;
    for (const auto& group : events->writableCalendars()) {
        shown.push_back({group.sourceTitle, {}});
        for (const Calendar& calendar : group.calendars)
            shown.back().second.push_back(calendar.title);
    }
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                         {"On This Computer", {"Home"}}, {"Work", {"Calendar 9", "Calendar 10"}}}));
}

TEST_F(UnplannedMeetingEventsTest, AnEventTheUserDeletedIsForgottenSilently) {
    const Meeting meeting = recorded("Hallway chat");
    events->addUnplannedMeetingEvent(meeting);
    store.removeEvent(store.writtenEvents().begin()->first);
    events->removeEventsOfDeletedMeetings({recorded("Renamed")}, [](const UUID&) { return false; });
    events->flush();
    EXPECT_TRUE(events->readAdded().empty());
    defaults.set(UnplannedMeetingEvents::unplannedMeetingEventsKey, "damaged");
    EXPECT_TRUE(events->readAdded().empty());
}

} // namespace corvanel
