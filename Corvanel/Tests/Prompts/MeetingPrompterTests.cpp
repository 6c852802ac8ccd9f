/*
 * Drives a MeetingPrompter through a harness and checks what it offers, when the offer goes and
 * what it asks of the recorder. A test feeds in applications' audio, calendar events, settings or
 * speech, moves the clock with advance or advanceTo and runs waiting work with queue.runDue(),
 * then reads the prompt, the recorder's calls and the log. What the prompter must find at its
 * start is set on a harness built with false, before prompter->start(). Calls, quiet recordings
 * and calendar meetings share one prompt, so some tests arrange their times to keep the other
 * kinds away.
 */
#include "Corvanel/Tests/Prompts/PrompterHarness.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::PrompterHarness;
using Kind = MeetingPrompter::Prompt::Kind;
using Stage = MeetingPromptModel::Stage;
using Phase = MeetingPrompter::Phase;

// --- Calls.

TEST(MeetingPrompterCalls, ARingingCallBecomesJustStartedWithoutShowingAgain) {
    PrompterHarness h;
    // Zoom has a call but doesn't use the microphone yet, which reads as ringing. When the
    // microphone comes on, the standing offer changes its text in place, in the prompter and in
    // the window's model alike, and the chime count shows that it wasn't presented a second time.
    h.hear({PrompterHarness::zoom(false, true)});
    h.advance(5);
    ASSERT_TRUE(h.prompt());
    EXPECT_EQ(h.prompt()->kind, Kind::start);
    EXPECT_EQ(h.prompt()->headline, "Zoom meeting");
    EXPECT_EQ(h.prompt()->detail, "Ringing in Zoom. Record it?");
    const std::size_t chimes = h.chimes.size();
    h.hear({PrompterHarness::zoom(true, true)});
    EXPECT_EQ(h.prompt()->detail, "Just started in Zoom. Record it?");
    EXPECT_EQ(h.prompter->window()->model().prompt()->detail, "Just started in Zoom. Record it?");
    EXPECT_EQ(h.chimes.size(), chimes);
    EXPECT_TRUE(h.logged("prompts: offered to record — zoom"));
    EXPECT_TRUE(h.logged("prompts: zoom mic+sound+call"));
    // The session hears which meeting this is, with no calendar event for an application's call.
    ASSERT_TRUE(h.recorder->detected);
    EXPECT_EQ(h.recorder->detected->title, "Zoom meeting");
    EXPECT_EQ(h.recorder->detected->origin->bundleID, "us.zoom.Zoom");
}

TEST(MeetingPrompterCalls, AnOfferHoveredFor20SecondsGoesAt200) {
    PrompterHarness h;
    h.hear({PrompterHarness::zoom(true, true)});
    // Small steps find the moment the offer appears to within 0.01 s, since the limits below count
    // from there. The bound of 10 s ends the loop if no offer comes, and the ASSERT then reports
    // it.
    while (!h.prompt() && h.now() < 10)
        h.advance(0.01);
    ASSERT_TRUE(h.prompt());
    const double shown = h.now();
    h.advance(0.5);
    // The pointer rests on the offer from 0.5 s to 20.5 s after it appeared. The offer must still
    // stand at 199 s and be gone at 201 s.
    h.prompter->hoverChanged(true);
    h.advance(20);
    h.prompter->hoverChanged(false);
    h.advanceTo(shown + 199);
    EXPECT_TRUE(h.prompt());
    h.advanceTo(shown + 201);
    EXPECT_FALSE(h.prompt());
    EXPECT_TRUE(h.logged("prompts: the offer to record went unanswered"));
    // Not offered again while the call goes on.
    h.advance(30);
    EXPECT_FALSE(h.prompt());
}

TEST(MeetingPrompterCalls, RecordStartsOnlyAnIdleRecorderAndNotNowKeepsQuiet) {
    struct Case {
        const char* name;
        bool refuses;
        bool starts;
    };
    // Accepting takes the prompt away and writes the log line in both cases; the difference is
    // whether the recorder is told to toggle. A recorder that refuses must not get the call.
    for (const Case& c : {Case{"idle", false, true}, Case{"held by an import", true, false}}) {
        SCOPED_TRACE(c.name);
        PrompterHarness h;
        h.hear({PrompterHarness::zoom(true, true)});
        h.advance(3);
        ASSERT_TRUE(h.prompt());
        h.recorder->refuses = c.refuses;
        h.prompter->accept();
        h.queue.runDue();
        EXPECT_FALSE(h.prompt());
        EXPECT_EQ(!h.recorder->calls.empty() && h.recorder->calls.front() == "toggle", c.starts);
        EXPECT_TRUE(h.logged("prompts: recording from the offer"));
    }
    PrompterHarness h;
    h.hear({PrompterHarness::zoom(true, true)});
    h.advance(3);
    // Declining is remembered for the call that is going on: Zoom is still heard for the next 30
    // s, yet no offer returns and the recorder is left alone.
    h.prompter->decline();
    EXPECT_TRUE(h.logged("prompts: not now"));
    h.advance(30);
    EXPECT_FALSE(h.prompt());
    EXPECT_TRUE(h.recorder->calls.empty());
}

// On a quiet offer, decline means that the recording goes on. The card folds to a pill, and speech
// then removes the pill, at once if the pointer is away and otherwise when it leaves.
TEST(MeetingPrompterCalls, AKeptRecordingFoldsAndSpeechHidesIt) {
    for (bool hovered : {false, true}) {
        SCOPED_TRACE(hovered ? "hovered" : "not hovered");
        PrompterHarness h;
        h.record();
        h.advance(61);
        ASSERT_TRUE(h.prompt());
        EXPECT_EQ(h.prompt()->kind, Kind::quiet);
        EXPECT_EQ(h.prompt()->headline, "No one has spoken for a minute");
        h.prompter->decline();
        EXPECT_TRUE(h.logged("prompts: kept recording"));
        EXPECT_TRUE(h.prompter->isKeptRecording());
        EXPECT_EQ(h.stage(), Stage::compact);
        if (hovered)
            h.prompter->hoverChanged(true);
        h.recorder->speech();
        if (hovered) {
            // The prompt must not vanish from under the pointer, so the speech is remembered until
            // the hover ends.
            EXPECT_TRUE(h.prompt());
            h.prompter->hoverChanged(false);
        }
        EXPECT_FALSE(h.prompt());
        EXPECT_EQ(h.stage(), Stage::hidden);
        // Quiet again a minute after the speech.
        h.advance(62);
        ASSERT_TRUE(h.prompt());
        EXPECT_EQ(h.prompt()->kind, Kind::quiet);
    }
}

// The pause takes the recorder some time, and the harness holds it open until finish(). The test
// gives further orders in between, to show that they neither overlap the pause nor get lost.
TEST(MeetingPrompterCalls, PausingFromTheQuietOfferShowsThePillAtOnceAndResumeWaitsForThePause) {
    PrompterHarness h;
    h.record();
    h.advance(61);
    ASSERT_EQ(h.prompt()->kind, Kind::quiet);
    const Date asked = PrompterHarness::date(h.now());
    h.prompter->pauseFromOffer();
    // The pill stands before the recorder has paused, dated now.
    ASSERT_TRUE(h.prompt());
    EXPECT_EQ(h.prompt()->kind, Kind::paused);
    EXPECT_EQ(h.stage(), Stage::compact);
    EXPECT_EQ(h.prompter->window()->model().recordingPausedAt(), asked);
    EXPECT_EQ(h.recorder->calls, std::vector<std::string>{"pause"});
    // A second pause does nothing while the first is under way.
    h.prompter->pauseFromOffer();
    EXPECT_EQ(h.recorder->calls.size(), 1u);

    // A resume given now waits for the pause to end.
    h.prompter->resumeRecording();
    h.queue.runDue();
    EXPECT_EQ(h.recorder->calls, std::vector<std::string>{"pause"});
    h.advance(2);
    // The recorder is made to look paused before finish(), because the resume that was waiting
    // goes out once the pause has ended.
    h.recorder->paused = true;
    h.recorder->pausedAt = PrompterHarness::date(h.now());
    h.finish();
    h.queue.runDue();
    EXPECT_EQ(h.recorder->calls, (std::vector<std::string>{"pause", "resume"}));
    EXPECT_TRUE(h.logged("prompts: resuming from the pill"));
}

TEST(MeetingPrompterCalls, ThePillFollowsTheRecordersPauseDate) {
    PrompterHarness h;
    h.record();
    h.advance(61);
    h.prompter->pauseFromOffer();
    h.advance(3);
    // This is 3 s later than the moment the pause was asked for. The pill first carries the
    // earlier date and must take over the recorder's own when the pause ends.
    const Date paused = PrompterHarness::date(h.now());
    h.recorder->paused = true;
    h.recorder->pausedAt = paused;
    h.finish();
    EXPECT_EQ(h.prompter->window()->model().recordingPausedAt(), paused);
    EXPECT_TRUE(h.prompter->keepsPausedPill());
    // A paused pill the pointer leaves folds again 0.4 s later unless it comes back.
    h.prompter->openPill();
    // Opening the pill enlarges the panel first and changes the content 0.02 s later, so the stage
    // can't be read right after openPill().
    h.advance(0.05);
    EXPECT_EQ(h.stage(), Stage::answers);
    h.prompter->hoverChanged(true);
    h.prompter->hoverChanged(false);
    // The pointer is back after 0.3 s, before the 0.4 s are up. The following 0.5 s go past the
    // moment of the first fold, which shows that the return cancelled it and didn't just delay the
    // look.
    h.advance(0.3);
    h.prompter->hoverChanged(true);
    h.advance(0.5);
    EXPECT_EQ(h.stage(), Stage::answers);
    h.prompter->hoverChanged(false);
    h.advance(0.45);
    EXPECT_EQ(h.stage(), Stage::compact);
}

TEST(MeetingPrompterCalls, SomeoneSpeakingAfterAQuietPauseOffersToResumeAndDecliningKeepsThePill) {
    PrompterHarness h;
    h.record();
    h.advance(5);
    h.setPaused(true);
    ASSERT_TRUE(h.recorder->whilePaused);
    // The callback takes times in nanoseconds: 2 s become 2,000,000,000.
    auto hostTime = [](double seconds) { return static_cast<std::uint64_t>(seconds * 1e9); };
    h.advance(40);
    // 30 s and more after the last voice; then a voice of 2 s.
    h.recorder->whilePaused(hostTime(h.now() - 3), hostTime(h.now() - 1));
    h.queue.runDue();
    ASSERT_TRUE(h.prompt());
    EXPECT_EQ(h.prompt()->kind, Kind::resume);
    EXPECT_EQ(h.prompt()->headline, "Someone is speaking again");
    // Declining to resume doesn't clear the prompt; it goes back to the paused pill, since the
    // recording is still paused.
    h.prompter->decline();
    EXPECT_TRUE(h.logged("prompts: kept the paused recording"));
    ASSERT_TRUE(h.prompt());
    EXPECT_EQ(h.prompt()->kind, Kind::paused);
    // Resumed elsewhere: the pill goes.
    h.setPaused(false);
    EXPECT_FALSE(h.prompt());
}

TEST(MeetingPrompterCalls, SwitchingBothOffersOffStopsWatchingAndAnyChangeReadsThemAgain) {
    PrompterHarness h;
    EXPECT_EQ(h.audioStarts, 1);
    EXPECT_TRUE(h.logged("prompts: watching meeting apps' audio — offering to record on, to stop on"));
    h.hear({PrompterHarness::zoom(true, true)});
    // Audio is needed for either offer, so switching one off keeps the watch and switching both
    // off ends it. Changed settings take effect when the queue runs, which is why runDue() follows
    // each change.
    h.defaults.set("offersToRecordMeetings", JsonValue(false));
    h.queue.runDue();
    EXPECT_TRUE(h.logged("prompts: watching meeting apps' audio — offering to record off, to stop on"));
    EXPECT_TRUE(h.prompter->isWatchingAudio());
    h.defaults.set("offersToStopRecordings", JsonValue(false));
    h.queue.runDue();
    EXPECT_FALSE(h.prompter->isWatchingAudio());
    EXPECT_EQ(h.audioStops, 1);
    EXPECT_TRUE(h.logged("prompts: not watching meeting apps' audio"));
    // Zoom was still being heard when the watch ended, so what was known of it has to be dropped
    // as well.
    EXPECT_TRUE(h.logged("prompts: no meeting app uses audio"));
    // A text where a Boolean belongs reads as on.
    h.defaults.set("offersToRecordMeetings", JsonValue(std::string("no")));
    h.queue.runDue();
    EXPECT_TRUE(h.prompter->isWatchingAudio());
    EXPECT_EQ(h.audioStarts, 2);
    h.defaults.set("calendarOfferTiming", JsonValue(std::int64_t{300}));
    h.queue.runDue();
    EXPECT_TRUE(h.logged("prompts: calendar meetings offered 300 s before they start"));
}

TEST(MeetingPrompterCalls, ABrowserOfferWaitsForItsTabsAndALateAnswerIsDropped) {
    PrompterHarness h;
    // Without an answer to give, the harness keeps the prompter's callback in lateAnswers, and the
    // test decides when the browser replies.
    h.tabs.reset();
    h.hear({PrompterHarness::chrome(true)});
    // A browser's audio alone doesn't say that there is a meeting, so the offer waits longer than
    // for Zoom, which these tests find offered within 3 s. After 31 s the tabs have been asked
    // about once.
    h.advance(31);
    ASSERT_EQ(h.lateAnswers.size(), 1u);
    EXPECT_FALSE(h.prompt());
    // The call goes before the browser answers.
    h.hear({});
    h.advance(20);
    BrowserMeetings::TabAnswer meeting;
    meeting.kind = BrowserMeetings::TabAnswer::Kind::meeting;
    meeting.meeting = BrowserMeetings::Meeting{MeetingAppDetector::Kind::googleMeet, "Standup", "google-chrome", "abc-defg-hij"};
    // The answer names a real meeting, but its call ended 20 s ago. It must neither bring up an
    // offer nor store the browser as the last one used for a meeting.
    h.lateAnswers.front()(meeting);
    EXPECT_FALSE(h.prompt());
    EXPECT_FALSE(h.defaults.string("lastMeetingBrowser"));

    struct Case {
        const char* name;
        BrowserMeetings::TabAnswer::Kind kind;
        std::string headline;
    };
    for (const Case& c : {Case{"unknown", BrowserMeetings::TabAnswer::Kind::unknown, "Meeting in google-chrome?"},
                          Case{"meeting", BrowserMeetings::TabAnswer::Kind::meeting, "Standup"},
                          Case{"no meeting", BrowserMeetings::TabAnswer::Kind::noMeeting, "<none>"}}) {
        SCOPED_TRACE(c.name);
        PrompterHarness fresh;
        fresh.tabs = BrowserMeetings::TabAnswer{c.kind, c.kind == BrowserMeetings::TabAnswer::Kind::meeting
                                                            ? meeting.meeting
                                                            : std::nullopt};
        fresh.hear({PrompterHarness::chrome(true)});
        fresh.advance(31);
        EXPECT_EQ(fresh.headline(), c.headline);
    }
}

TEST(MeetingPrompterCalls, ABrowserMeetCodeMatchesItsCalendarEventForCertain) {
    PrompterHarness h;
    CalendarEvent event;
    event.id = "standup";
    event.title = "Team standup";
    // The start is ten minutes away, so the calendar's own offer, 60 s ahead by default, can't
    // come up in the 31 s this test runs. The prompt it finds is the browser's.
    event.start = PrompterHarness::date(600);
    event.end = PrompterHarness::date(2400);
    event.isYours = true;
    event.link = MeetingLink::recognize("https://meet.google.com/abc-defg-hij");
    h.events = {event};
    h.revision = 2;
    h.calendarChanged();
    h.queue.runDue();
    BrowserMeetings::TabAnswer answer;
    answer.kind = BrowserMeetings::TabAnswer::Kind::meeting;
    // The tab gives no title, only a code that equals the one in the event's link. The match
    // supplies the headline and makes the event certain for the recorder.
    answer.meeting = BrowserMeetings::Meeting{MeetingAppDetector::Kind::googleMeet, std::nullopt, "google-chrome", "abc-defg-hij"};
    h.tabs = answer;
    h.hear({PrompterHarness::chrome(true)});
    h.advance(31);
    ASSERT_TRUE(h.prompt());
    EXPECT_EQ(h.prompt()->headline, "Team standup");
    ASSERT_TRUE(h.recorder->detected);
    EXPECT_TRUE(h.recorder->detected->eventIsCertain);
    ASSERT_TRUE(h.recorder->detected->event);
    EXPECT_EQ(h.recorder->detected->event->title, "Team standup");
    EXPECT_EQ(h.defaults.string("lastMeetingBrowser"), "google-chrome");
    // An application's call is never certain.
    PrompterHarness app;
    app.events = {event};
    app.revision = 2;
    app.calendarChanged();
    app.hear({PrompterHarness::zoom(true, true)});
    app.advance(3);
    ASSERT_TRUE(app.recorder->detected);
    EXPECT_FALSE(app.recorder->detected->eventIsCertain);
}

TEST(MeetingPrompterCalls, TitleLooksNameTheOthersOnlyWhenSpeakersComeFromTheMeetingApp) {
    for (bool fromApp : {false, true}) {
        SCOPED_TRACE(fromApp ? "meeting app" : "voice");
        // Built without starting, so that the setting about speakers is in place when the prompter
        // starts.
        PrompterHarness h(false);
        if (fromApp)
            h.defaults.set("speakerIdentification", JsonValue(std::string("meetingApp")));
        h.prompter->start();
        h.participants = std::vector<std::string>{"Daz", "Ben"};
        h.hear({PrompterHarness::zoom(true, true)});
        // The offer is up after 3 s, and the further 25 s let the names arrive and be asked for
        // again. When speakers are told apart by voice, the application must not be asked even
        // once.
        h.advance(3);
        h.advance(25);
        EXPECT_EQ(h.headline(), fromApp ? "Zoom meeting with Daz and Ben" : "Zoom meeting");
        // The session's next recording is to keep the people the card names.
        ASSERT_TRUE(h.recorder->detected);
        EXPECT_EQ(h.recorder->detected->title, h.headline());
        const std::vector<std::string> named = fromApp ? std::vector<std::string>{"Daz", "Ben"} : std::vector<std::string>{};
        EXPECT_EQ(h.recorder->detected->participants, named);
        EXPECT_EQ(h.rosterAsks, fromApp ? 4 : 0);
    }
}

// --- The calendar.

CalendarEvent meetingAt(std::string id, double startSeconds, std::string title = "Design review",
                        std::string code = "abc-defg-hij") {
    CalendarEvent event;
    event.id = std::move(id);
    event.title = std::move(title);
    event.start = PrompterHarness::date(startSeconds);
    event.end = PrompterHarness::date(startSeconds + 1800);
    event.isYours = true;
    event.link = MeetingLink::recognize("https://meet.google.com/" + code);
    return event;
}

// Passes false to the base so that nothing runs yet, puts the setting and the events in place and
// then starts. Without a timing the setting stays missing, which means a lead of 60 s.
struct CalendarHarness : PrompterHarness {
    explicit CalendarHarness(std::vector<CalendarEvent> made, std::optional<JsonValue> timing = std::nullopt)
        : PrompterHarness(false) {
        if (timing)
            defaults.set("calendarOfferTiming", *timing);
        events = std::move(made);
        prompter->start();
    }
};

TEST(MeetingPrompterCalendar, AMeetingAtTenIsDueAt0959AndFoldsAt1003UnlessHovered) {
    for (bool hovered : {false, true}) {
        SCOPED_TRACE(hovered ? "hovered" : "left alone");
        // 10:00 is 120 s after the harness's start at 09:58.
        CalendarHarness h({meetingAt("ten", 120)});
        h.advanceTo(59.9);
        EXPECT_FALSE(h.prompter->upcoming());
        // The lead of 60 s makes the meeting due at 60 s. The check comes a little after the due
        // moment, so the tests look 1.3 s or 2 s late and not at the exact time.
        h.advanceTo(61.3);
        ASSERT_TRUE(h.prompter->upcoming());
        EXPECT_EQ(h.prompt()->kind, Kind::upcoming);
        EXPECT_EQ(h.prompt()->headline, "Design review");
        EXPECT_EQ(h.prompt()->tile, "MeetingApps/googleMeet");
        EXPECT_TRUE(h.logged("prompts: a calendar meeting starting in 1 min"));
        EXPECT_EQ(h.chimes.size(), 1u);
        if (hovered)
            h.prompter->hoverChanged(true);
        // The card folds 180 s after the start, at 120 + 180 = 300 s. Under the pointer it stays
        // open and foldsOnExit() is set instead; then leaving folds it at once.
        h.advanceTo(299.9);
        EXPECT_FALSE(h.prompter->isCalendarPill());
        h.advanceTo(301.3);
        EXPECT_EQ(h.prompter->isCalendarPill(), !hovered);
        EXPECT_EQ(h.prompter->foldsOnExit(), hovered);
        if (hovered)
            h.prompter->hoverChanged(false);
        EXPECT_TRUE(h.prompter->isCalendarPill());
        EXPECT_EQ(h.stage(), Stage::compact);
        EXPECT_TRUE(h.logged("prompts: the calendar offer folds into its pill"));
    }
}

TEST(MeetingPrompterCalendar, TheLeadComesFromTheSetting) {
    struct Case {
        const char* name;
        std::optional<JsonValue> stored;
        std::optional<double> lead;
    };
    // A missing value, the number 45 and a text all fall back to 60 s, even though the text spells
    // a number. 0 offers at the start itself, and -1 turns the offers off, shown as no lead at
    // all.
    for (const Case& c : {Case{"missing", std::nullopt, 60.0}, Case{"0", JsonValue(std::int64_t{0}), 0.0},
                          Case{"45", JsonValue(std::int64_t{45}), 60.0}, Case{"-1", JsonValue(std::int64_t{-1}), std::nullopt},
                          Case{"text", JsonValue(std::string("120")), 60.0}, Case{"300", JsonValue(std::int64_t{300}), 300.0}}) {
        SCOPED_TRACE(c.name);
        CalendarHarness h({meetingAt("ten", 120)}, c.stored);
        EXPECT_EQ(h.prompter->calendarLead(), c.lead);
        // A lead longer than the two minutes to go offers at once.
        if (120 - c.lead.value_or(0) > 1) {
            h.advanceTo(120 - c.lead.value_or(0) - 0.5);
            EXPECT_FALSE(h.prompter->upcoming());
        }
        h.advanceTo(121.3);
        EXPECT_EQ(h.prompter->upcoming().has_value(), c.lead.has_value());
    }
    // Switched to never while an offer stands.
    CalendarHarness h({meetingAt("ten", 120)});
    h.advanceTo(62);
    ASSERT_TRUE(h.prompter->upcoming());
    // Turning the offers off must also take away the one already standing, not just stop later
    // ones.
    h.defaults.set("calendarOfferTiming", JsonValue(std::int64_t{-1}));
    h.queue.runDue();
    EXPECT_FALSE(h.prompter->upcoming());
    EXPECT_FALSE(h.prompt());
    EXPECT_TRUE(h.logged("prompts: calendar meetings offered never"));
    EXPECT_TRUE(h.logged("prompts: the calendar offer went — calendar meetings aren't offered"));
}

TEST(MeetingPrompterCalendar, ThreeMeetingsAtOnceAreOfferedAsTwoAndALaterOneReplacesThem) {
    CalendarHarness h({meetingAt("a", 120, "A", "aaa-aaaa-aaa"), meetingAt("b", 120, "B", "bbb-bbbb-bbb"),
                       meetingAt("c", 120, "C", "ccc-cccc-ccc"), meetingAt("later", 240, "Later", "ddd-dddd-ddd")});
    h.advanceTo(62);
    ASSERT_TRUE(h.prompter->upcoming());
    ASSERT_EQ(h.prompter->upcoming()->events.size(), 2u);
    EXPECT_EQ(h.prompter->upcoming()->events[0].id, "a");
    EXPECT_EQ(h.prompter->upcoming()->events[1].id, "b");
    EXPECT_TRUE(h.logged("prompts: 2 calendar meetings starting in 1 min"));
    // The later meeting starts at 240 s and is due at 180 s. It takes the place of the two offered
    // before, although nobody answered them.
    h.advanceTo(182);
    ASSERT_TRUE(h.prompter->upcoming());
    EXPECT_EQ(h.prompter->upcoming()->events.front().id, "later");
    EXPECT_TRUE(h.logged("prompts: the calendar offer went — a later meeting starts"));
    // The third meeting was never on the card but counts as offered with the others, so it doesn't
    // come up by itself afterwards.
    EXPECT_EQ(h.prompter->offeredEvents(), (std::set<std::string>{"a", "b", "c", "later"}));
}

TEST(MeetingPrompterCalendar, RecordingNextStopsTheRunningRecordingFirst) {
    CalendarHarness h({meetingAt("ten", 120)});
    h.record();
    // Someone speaks, so the recording is not offered to stop for quiet meanwhile.
    h.advanceTo(50);
    // The recording would otherwise have been quiet for a minute at 60 s, just when the calendar
    // offer is due.
    h.recorder->speech();
    h.advanceTo(62);
    ASSERT_TRUE(h.prompter->upcoming());
    EXPECT_TRUE(h.prompter->upcoming()->replacesRecording);
    EXPECT_TRUE(h.logged("prompts: a calendar meeting starting in 1 min, another being recorded"));
    h.prompter->accept();
    h.queue.runDue();
    EXPECT_TRUE(h.logged("prompts: recording the calendar meeting after stopping the one under way"));
    // The stop goes out alone. The new recording may begin only when the old one has ended, so the
    // toggle follows once the recorder is idle and finish() has completed the stop.
    EXPECT_EQ(h.recorder->calls, std::vector<std::string>{"stop"});
    h.recorder->phase = Phase::idle();
    h.finish();
    EXPECT_EQ(h.recorder->calls, (std::vector<std::string>{"stop", "toggle"}));
    ASSERT_TRUE(h.recorder->detected);
    EXPECT_EQ(h.recorder->detected->title, "Design review");
    EXPECT_TRUE(h.recorder->detected->eventIsCertain);
}

TEST(MeetingPrompterCalendar, RecordingBeforeJoiningKeepsTheCardUntilJoinedOrTheCallStarts) {
    for (bool joins : {true, false}) {
        SCOPED_TRACE(joins ? "joined" : "call started");
        CalendarHarness h({meetingAt("ten", 120)});
        h.advanceTo(62);
        h.prompter->accept();
        h.queue.runDue();
        EXPECT_EQ(h.recorder->calls, std::vector<std::string>{"toggle"});
        // Recording has begun, but the user still needs the card to join. It therefore stays, with
        // recordingSince set, also after the recorder reports that it is recording.
        ASSERT_TRUE(h.prompter->upcoming());
        EXPECT_TRUE(h.prompter->upcoming()->recordingSince);
        h.record();
        ASSERT_TRUE(h.prompter->upcoming());
        EXPECT_EQ(h.prompt()->kind, Kind::upcoming);
        if (joins) {
            h.prompter->join(h.prompter->upcoming()->events.front());
            ASSERT_EQ(h.joins.size(), 1u);
            EXPECT_EQ(h.joins.front(), "https://meet.google.com/abc-defg-hij");
            EXPECT_TRUE(h.logged("prompts: the calendar offer went — joined, and being recorded"));
        } else {
            // Audio from the browser is enough here: the card goes as soon as it is heard, without
            // the wait and the question about tabs that a browser's own offer needs.
            h.hear({PrompterHarness::chrome(true)});
            EXPECT_TRUE(h.logged("prompts: the calendar offer went — its call started, and it is being recorded"));
        }
        EXPECT_FALSE(h.prompter->upcoming());
        EXPECT_FALSE(h.prompt());
    }
}

TEST(MeetingPrompterCalendar, AMeetingAlreadyBeingRecordedIsNotOffered) {
    CalendarHarness h({meetingAt("ten", 120)});
    Meeting live;
    live.id = UUID::random();
    // The live meeting carries an event with the same id, "ten", as the one in the calendar, and
    // that is how the prompter finds it is being recorded. The event still counts as offered, so
    // it isn't taken up again later.
    live.event = meetingAt("ten", 120).meetingEvent();
    h.recorder->meetings = {live};
    h.recorder->live = live.id;
    h.record();
    h.advanceTo(62);
    EXPECT_FALSE(h.prompter->upcoming());
    EXPECT_TRUE(h.logged("prompts: the calendar meeting about to start is being recorded already"));
    EXPECT_TRUE(h.prompter->offeredEvents().count("ten"));
}

TEST(MeetingPrompterCalendar, MinutesToGoAreRoundedHalfAway) {
    struct Case {
        double ahead;
        const char* line;
    };
    // 89 / 60 is 1.48 and gives 1, while 90 / 60 is exactly 1.5 and goes up to 2. The lead of 120
    // s makes both meetings due at the start, when the whole time is still ahead.
    for (const Case& c : {Case{89, "prompts: a calendar meeting starting in 1 min"},
                          Case{90, "prompts: a calendar meeting starting in 2 min"}}) {
        SCOPED_TRACE(c.ahead);
        CalendarHarness h({meetingAt("soon", c.ahead)}, JsonValue(std::int64_t{120}));
        EXPECT_TRUE(h.logged(c.line));
    }
}

TEST(MeetingPrompterCalendar, TheNextCheckSleepsAtLeastASecondAndTwoTenthsPastTheMoment) {
    struct Case {
        double dueIn;
        double before;
        double after;
    };
    // With the lead of 60 s the meetings are due at 0.3 s and 10 s. The first sleep would be 0.3 +
    // 0.2 = 0.5 s and is raised to 1 s; the second is 10 + 0.2 = 10.2 s. The limits lie 0.05 s to
    // either side.
    for (const Case& c : {Case{0.3, 0.95, 1.05}, Case{10, 10.15, 10.25}}) {
        SCOPED_TRACE(c.dueIn);
        CalendarHarness h({meetingAt("soon", 60 + c.dueIn)});
        h.advanceTo(c.before);
        EXPECT_FALSE(h.prompter->upcoming());
        h.advanceTo(c.after);
        EXPECT_TRUE(h.prompter->upcoming());
    }
}

TEST(MeetingPrompterCalendar, WithoutCalendarAccessTheOfferGoesAndCallsAreStillOffered) {
    CalendarHarness h({meetingAt("ten", 120)});
    h.advanceTo(62);
    ASSERT_TRUE(h.prompter->upcoming());
    h.calendarAllowed = false;
    h.calendarChanged();
    h.queue.runDue();
    EXPECT_FALSE(h.prompter->upcoming());
    EXPECT_TRUE(h.logged("prompts: the calendar offer went — the calendar isn't read"));
    // Losing the calendar must not disturb the watch on applications, so a call is offered in the
    // usual way.
    h.hear({PrompterHarness::zoom(true, true)});
    h.advance(3);
    ASSERT_TRUE(h.prompt());
    EXPECT_EQ(h.prompt()->kind, Kind::start);
}

TEST(MeetingPrompterCalendar, ACalendarServiceNotReachedIsAskedAgainEachMinute) {
    PrompterHarness h(false);
    h.calendarAllowed = false;
    h.events = {meetingAt("ten", 120)};
    h.prompter->start();
    EXPECT_EQ(h.accessChecks, 1);
    h.advance(30);
    EXPECT_EQ(h.accessChecks, 1);
    // That makes 61 s since the start: the second check came after a minute, and the meeting at
    // 120 s has become due at 60 s while the calendar couldn't be read.
    h.advance(31);
    EXPECT_EQ(h.accessChecks, 2);
    // The service answers: the access changes and the meeting due meanwhile is offered.
    h.calendarAllowed = true;
    h.revision = 2;
    h.calendarChanged();
    h.queue.runDue();
    EXPECT_TRUE(h.prompter->upcoming());
    // Once access is there, the checks each minute have to stop, and two more minutes add none.
    h.advance(120);
    EXPECT_EQ(h.accessChecks, 2);
}

TEST(MeetingPrompterCalendar, ACallStartingDuringTheOfferIsAttachedToIt) {
    CalendarHarness h({meetingAt("ten", 120)});
    h.advanceTo(62);
    // Zoom would normally bring a start offer of its own. While the calendar card stands, the call
    // lends it its host, origin and application path instead, and offered() stays empty, so the
    // user isn't asked twice about one meeting.
    h.hear({PrompterHarness::zoom(true, true)});
    h.advance(3);
    ASSERT_TRUE(h.prompt());
    EXPECT_EQ(h.prompt()->kind, Kind::upcoming);
    EXPECT_EQ(h.prompter->upcoming()->host, MeetingHost::ofApp(MeetingAppDetector::Kind::zoom));
    EXPECT_EQ(h.prompter->upcoming()->origin->app, "zoom");
    EXPECT_EQ(h.prompt()->appPath, "/usr/share/applications/Zoom.desktop");
    EXPECT_TRUE(h.logged("prompts: the calendar meeting's call started — zoom"));
    EXPECT_FALSE(h.prompter->offered());
}

TEST(MeetingPrompterCalendar, WakeAndClockChangesReadTheCalendarAgainAtOnce) {
    CalendarHarness h({});
    const int reads = h.calendarReads;
    // Nothing waits on the queue that would read the calendar, so the two rises below come from
    // the events themselves. Both are seen without running the queue.
    h.queue.runDue();
    EXPECT_EQ(h.calendarReads, reads);
    h.timeChanged();
    EXPECT_EQ(h.calendarReads, reads + 1);
    h.revision = 2;
    h.calendarChanged();
    EXPECT_EQ(h.calendarReads, reads + 2);
}

TEST(MeetingPrompterTexts, HostsAndNamesForTheLogAndTheCard) {
    MeetingHostAudio zoom = PrompterHarness::zoom(true, true);
    // Taking the sound away leaves its word out of the list: "mic+sound+call" becomes "mic+call".
    // With nothing in use the list is empty, but the space after the name remains.
    zoom.playsOutput = false;
    EXPECT_EQ(MeetingPrompter::hostAudioText(zoom), "zoom mic+call");
    EXPECT_EQ(MeetingPrompter::hostAudioText(PrompterHarness::chrome(false)), "google-chrome ");
    test::TemporaryFolder folder;
    const std::string entry = (folder.path() / "org.example.Browser.desktop").string();
    {
        // The inner block closes the stream, so the whole entry is on disk before it is read. It
        // holds a second Name in an action's group, and the answer must come from the main group.
        std::ofstream out(entry);
        out << "[Desktop Entry]\nType=Application\nName=Example Browser\n[Desktop Action new]\nName=New\n";
    }
    EXPECT_EQ(MeetingPrompter::appDisplayName(entry), "Example Browser");
    // A file that can't be read falls back to its name without the ending, and no path at all
    // gives no name.
    EXPECT_EQ(MeetingPrompter::appDisplayName((folder.path() / "gone.desktop").string()), "gone");
    EXPECT_EQ(MeetingPrompter::appDisplayName(std::string("/usr/bin/firefox")), "firefox");
    EXPECT_EQ(MeetingPrompter::appDisplayName(std::nullopt), std::nullopt);
    // Only the last ending is cut off, so the dots within the identifier stay.
    EXPECT_EQ(MeetingPrompter::bundleIDOfPath(entry), "org.example.Browser");
}

} // namespace
} // namespace corvanel
