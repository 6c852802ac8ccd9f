/*
 * These tests cover what the controller does to a meeting that is already stored: it refreshes the
 * automatic title, matches a calendar event and saves who spoke. Each test creates the meeting
 * directly in the store and passes only its id to the controller, whose tasks read and write the
 * store. The results are read back from there, together with the flag that tells whether anything
 * changed. The pieces build on each other, since a title is made from the stored origin, event and
 * speaking activity.
 */
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/MeetingApps/MeetingTitles.h"

namespace corvanel {
namespace {

using Participant = SpeakerActivity::Participant;
using Interval = SpeakerActivity::Interval;

// A coroutine keeps its parameters in its own frame, so the id is copied in. The controller and
// the flag are references and must outlive the task; the flag is set only once the match has
// ended.
Task<void> matchInto(SessionController& controller, UUID id, bool& changed) {
    // Named first: g++ 12 cannot keep an initializer list's array inside an await expression.
    std::vector<std::string> heard{"Ann"};
    changed = co_await controller.matchCalendarEvent(id, std::move(heard));
}

class MeetingUpkeepTest : public test::ControllerHarness {
protected:
    // A meeting whose title is still the one the system chose.
    Meeting automaticMeeting(std::optional<Meeting::Origin> origin = std::nullopt,
                             std::optional<Meeting::Event> event = std::nullopt,
                             std::optional<std::vector<std::string>> accepted = std::nullopt) {
        Meeting meeting;
        meeting.acceptedParticipants = std::move(accepted);
        meeting.id = UUID::random();
        // emplace returns the stored string, so both fields get the same text. A title equal to
        // the automatic one is what lets a refresh replace it.
        meeting.title = meeting.automaticTitle.emplace("Meeting");
        meeting.createdAt = Date{700'000'000};
        // Half an hour, which puts the meeting's end at 700'001'800; the calendar test expects
        // that time.
        meeting.duration = 1800;
        meeting.state = Meeting::State::transcribed;
        meeting.origin = std::move(origin);
        meeting.event = std::move(event);
        store.create(meeting);
        return meeting;
    }
    SpeakerActivity twoSpeakers(std::string app) {
        return SpeakerActivity{.app = std::move(app),
                               .participants = {Participant{"a", "Ann", false, std::nullopt},
                                                Participant{"b", "Ben", false, std::nullopt}},
                               .speaking = {Interval{"a", 0, 30, std::nullopt, std::nullopt},
                                            Interval{"b", 30, 40, std::nullopt, std::nullopt}}};
    }
    // Returns whether the refresh changed something, and the title the store holds afterwards. The
    // origin is what a caller has just learned, apart from the one stored with the meeting.
    std::pair<bool, std::string> refreshed(const Meeting& meeting, std::optional<Meeting::Origin> origin = std::nullopt) {
        bool changed = false;
        run([&]() -> Task<void> {
            // The coroutine is a static function with parameters, not a capturing lambda: captures
            // live in the lambda object, which may be gone when the coroutine resumes, while
            // parameters live in its frame.
            struct R {
                static Task<void> go(SessionController& c, UUID id, std::optional<Meeting::Origin> o, bool& out) {
                    out = co_await c.refreshAutomaticTitle(id, std::move(o), false);
                }
            };
            return R::go(*controller, meeting.id, origin, changed);
        });
        return {changed, store.meeting(meeting.id).title};
    }
    // Worked out from the creation date that automaticMeeting uses and in the local calendar, so
    // the expected text holds in any time zone. The two dates must stay equal.
    const std::string timeOfDay = MeetingTitles::timeOfDayMeetingTitle(Date{700'000'000}, platform::LocalCalendar());
};

TEST_F(MeetingUpkeepTest, AutomaticTitles) {
    struct Row {
        const char* name;
        // The stored origin is saved with the meeting, while the given one is passed to the
        // refresh. Rows that leave out the last field have no accepted offer.
        std::optional<Meeting::Origin> stored;
        std::optional<Meeting::Event> event;
        std::optional<SpeakerActivity> activity;
        std::optional<Meeting::Origin> given;
        std::string title;
        std::optional<std::vector<std::string>> accepted;
    };
    const Meeting::Origin zoom{"zoom", std::nullopt, std::nullopt};
    // The meeting window showed only who spoke; Grace Hopper, named on the card, never did.
    auto onlySpeaker = [](std::string name) {
        return SpeakerActivity{.app = "zoom",
                               .participants = {Participant{"a", std::move(name), false, std::nullopt}},
                               .speaking = {Interval{"a", 0, 30, std::nullopt, std::nullopt}}};
    };
    // Offered names are compared without regard to case or accents, so a heard "ALAN TÚRING" is
    // Alan Turing, keeps the offered spelling and is not added as a third person.
    const std::vector<std::string> offered{"Grace Hopper", "Alan Turing"};
    const Meeting::Origin unknownApp{"someApp", std::nullopt, std::nullopt};
    const Meeting::Origin browserTab{"googleMeet", "Weekly sync", "org.mozilla.firefox"};
    const Meeting::Event review{"Design review", {}, std::nullopt, std::nullopt};
    // The rows fix an order of sources: a browser tab's name, then the event, then the known
    // application, then the time of day. People are added only to the last two, so "Design review"
    // stands alone although Ann and Ben spoke. Up to two people are named in full; two offered and
    // two heard make four, which gives two names "and 2 others".
    for (const Row& row : std::vector<Row>{
             {"an unknown application alone", unknownApp, std::nullopt, std::nullopt, std::nullopt, timeOfDay},
             {"two people the application showed", unknownApp, std::nullopt, twoSpeakers("someApp"), std::nullopt,
              timeOfDay + " with Ann and Ben"},
             {"a known application", std::nullopt, std::nullopt, std::nullopt,
              Meeting::Origin{"zoom", std::nullopt, std::nullopt}, "Zoom meeting"},
             {"the activity's application", std::nullopt, std::nullopt, twoSpeakers("teams"), std::nullopt,
              "Teams meeting with Ann and Ben"},
             {"the calendar event", unknownApp, review, twoSpeakers("someApp"), std::nullopt, "Design review"},
             {"a browser tab's name over the event", std::nullopt, review, std::nullopt, browserTab, "Weekly sync"},
             // People of an accepted offer: a silent one stays, those heard later are added after them.
             {"the offer's people, one silent", zoom, std::nullopt, onlySpeaker("Alan Turing"), std::nullopt,
              "Zoom meeting with Grace Hopper and Alan Turing", offered},
             {"a heard name folding like an offered one", zoom, std::nullopt, onlySpeaker("ALAN TÚRING"),
              std::nullopt, "Zoom meeting with Grace Hopper and Alan Turing", offered},
             {"the silent one dropped without the offer", zoom, std::nullopt, onlySpeaker("Alan Turing"),
              std::nullopt, "Zoom meeting with Alan Turing"},
             {"the offer's people and two heard", zoom, std::nullopt, twoSpeakers("zoom"), std::nullopt,
              "Zoom meeting with Grace Hopper, Alan Turing, and 2 others", offered},
             {"the offer's people, nobody heard yet", zoom, std::nullopt, std::nullopt, std::nullopt,
              "Zoom meeting with Grace Hopper and Alan Turing", offered},
         }) {
        Meeting meeting = automaticMeeting(row.stored, row.event, row.accepted);
        if (row.activity)
            store.saveSpeakerActivity(*row.activity, meeting);
        EXPECT_EQ(refreshed(meeting, row.given), std::make_pair(true, row.title)) << row.name;
        // The automatic title moves along with the title. If it stayed behind, the new title would
        // look like one the user chose and later refreshes would leave it alone.
        EXPECT_EQ(store.meeting(meeting.id).automaticTitle, row.title) << row.name;
    }
}

TEST_F(MeetingUpkeepTest, TheOriginTakesTheStoredBundleIdentifierOfTheSameApplication) {
    Meeting meeting = automaticMeeting(Meeting::Origin{"zoom", std::nullopt, "us.zoom.xos"});
    // The given origin has a title but no bundle identifier. As both name the same application,
    // the result takes "Board" from the new one and keeps the identifier of the stored one.
    EXPECT_TRUE(refreshed(meeting, Meeting::Origin{"zoom", "Board", std::nullopt}).first);
    EXPECT_EQ(store.meeting(meeting.id).origin, (Meeting::Origin{"zoom", "Board", "us.zoom.xos"}));
}

TEST_F(MeetingUpkeepTest, ATitleTheUserChoseIsNeverReplaced) {
    Meeting meeting = automaticMeeting(std::nullopt, Meeting::Event{"Design review", {}, std::nullopt, std::nullopt});
    store.rename(meeting.id, "My notes");
    // With an event, two speakers and a tab title at hand, each source could supply a title, so
    // only the rename can explain that nothing changes.
    store.saveSpeakerActivity(twoSpeakers("zoom"), meeting);
    EXPECT_EQ(refreshed(meeting, Meeting::Origin{"zoom", "Board", "us.zoom.xos"}), std::make_pair(false, std::string("My notes")));
}

TEST_F(MeetingUpkeepTest, CalendarMatchesStoreAndClearTheEvent) {
    Meeting meeting = automaticMeeting(Meeting::Origin{"zoom", std::nullopt, std::nullopt});
    auto match = [&] {
        bool changed = false;
        run([&] { return matchInto(*controller, meeting.id, changed); });
        return changed;
    };
    // The calendar has a matching event ready, so the empty list of questions shows that denied
    // access stops the match before the calendar is asked.
    passFakes.calendar->granted = CalendarService::Access::denied;
    passFakes.calendar->event = Meeting::Event{"Design review", {}, std::nullopt, std::nullopt};
    EXPECT_FALSE(match());
    EXPECT_TRUE(passFakes.calendar->asked.empty());

    passFakes.calendar->granted = CalendarService::Access::allowed;
    EXPECT_TRUE(match());
    EXPECT_EQ(store.meeting(meeting.id).event, passFakes.calendar->event);
    ASSERT_EQ(passFakes.calendar->asked.size(), 1u);
    // The calendar is asked about the span from creation to creation plus duration, 700'000'000 +
    // 1800, with the stored application and the names passed by matchInto.
    EXPECT_EQ(passFakes.calendar->asked[0],
              (CalendarService::Recording{Date{700'000'000}, Date{700'001'800}, "zoom", std::nullopt, {"Ann"}}));

    // Finding no event clears the stored one and counts as a change. The next match finds nothing
    // stored and nothing new, so it reports no change and writes no log line; hence two lines in
    // all.
    passFakes.calendar->event.reset();
    EXPECT_TRUE(match());
    EXPECT_FALSE(store.meeting(meeting.id).event);
    EXPECT_FALSE(match());
    EXPECT_EQ(log.starting("calendar: "), (std::vector<std::string>{"calendar: " + shortID(meeting) + " is a calendar event",
                                                                    "calendar: " + shortID(meeting) + " is no calendar event"}));
}

TEST_F(MeetingUpkeepTest, SpeakingActivityIsStoredOnTheRecordingsTimeline) {
    Meeting meeting = automaticMeeting();
    // The looks before the first frame all fell at 0.
    SpeakerActivity activity{.app = "zoom",
                             .participants = {Participant{"zoom:7", "Ann", false, std::nullopt}},
                             .speaking = {Interval{"zoom:7", 0, 0, std::nullopt, std::nullopt},
                                          Interval{"zoom:7", 0, 4, std::nullopt, std::nullopt}}};
    run([&] { return controller->saveSpeakerActivity(activity, meeting.id); });
    std::optional<SpeakerActivity> stored = store.speakerActivity(meeting);
    ASSERT_TRUE(stored);
    // The id "zoom:7" is replaced by "p1" here and in the intervals alike, so the two still refer
    // to each other.
    EXPECT_EQ(stored->participants, (std::vector<Participant>{Participant{"p1", "Ann", false, std::nullopt}}));
    // Its times stand; what was left empty is gone.
    EXPECT_EQ(stored->speaking, (std::vector<Interval>{Interval{"p1", 0, 4, std::nullopt, std::nullopt}}));

    // A folder that is gone fails the write with a line, not an error for the user.
    std::filesystem::remove_all(store.directory(meeting));
    run([&] { return controller->saveSpeakerActivity(activity, meeting.id); });
    // The one line comes from the failed write; the successful save before it logged nothing under
    // this prefix.
    EXPECT_EQ(log.starting("speakers: ").size(), 1u);
    EXPECT_TRUE(SessionController::isMeetingFolderGone(meeting.id, store.rootDirectory()));
    EXPECT_FALSE(controller->errorMessage());
}

} // namespace
} // namespace corvanel
