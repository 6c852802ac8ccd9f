#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "Corvanel/Session/PassJournal.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>
#include <fstream>
#include <thread>

namespace corvanel::test {
namespace {

using ResumptionKind = PassJournal::Resumption::Kind;

class FakeSystemSpeech final : public SystemSpeechService {
public:
    std::vector<std::string> locales;
    std::vector<std::string> supportedLocales() override { return locales; }
};

class LaunchWorkTest : public ControllerHarness {
protected:
    LaunchWorkTest() {
        services.systemSpeech = speech;
        services.preferredLanguages = [this] { return preferred; };
    }

    // A controller of a new run, on the library and defaults file as they stand, with its launch work.
    void launch() {
        services.startsLaunchWork = true;
        makeController();
        ASSERT_TRUE(drainUntil([&] { return controller->finishLaunchTask().isDone(); }));
    }

    Meeting addMeeting(double createdAt, std::string title, std::optional<std::string> automaticTitle = std::nullopt) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = std::move(title);
        meeting.automaticTitle = std::move(automaticTitle);
        meeting.createdAt = Date{createdAt};
        meeting.duration = 600;
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::needsTranscription;
        store.create(meeting);
        return store.meeting(meeting.id);
    }
    // An automatically titled meeting, as a recording leaves it.
    Meeting addNamedAutomatically(double createdAt, std::string title = "Morning meeting") {
        return addMeeting(createdAt, title, title);
    }
    void giveAudio(const Meeting& meeting) {
        std::filesystem::path track = store.directory(meeting.id) / "audio" / "microphone";
        std::filesystem::create_directories(track);
        std::ofstream(track / "0000.caf") << "segment";
    }
    void setJournal(const std::map<std::string, std::int64_t>& entries) {
        JsonValue value = JsonValue::object();
        for (const auto& [key, starts] : entries)
            value[key] = starts;
        defaults.set("unfinishedPasses", value);
    }
    void setOrigin(const Meeting& meeting, Meeting::Origin origin) {
        store.update(meeting.id, [&](Meeting& stored) { stored.origin = origin; });
    }
    std::map<std::string, std::int64_t> journal() const { return PassQueue::readJournal(defaults); }
    std::string key(const Meeting& meeting) const { return meeting.id.uuidString(); }

    std::vector<std::string> linesWith(std::string_view part) {
        std::vector<std::string> found;
        for (const std::string& line : log.messages())
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

    std::shared_ptr<FakeSystemSpeech> speech = std::make_shared<FakeSystemSpeech>();
    std::vector<std::string> preferred{"en-US"};
};

TEST_F(LaunchWorkTest, ResumesCutShortPassesOldestFirstByTheJournal) {
    const std::string gone = UUID::random().uuidString();
    Meeting fresh = addMeeting(100, "Never started"), deleted = addMeeting(150, "Deleted"),
            resumed = addMeeting(200, "Started once"), silent = addMeeting(250, "No audio"),
            tired = addMeeting(300, "Started thrice");
    for (const Meeting* meeting : {&fresh, &deleted, &resumed, &tired})
        giveAudio(*meeting);
    store.setDeleted(deleted.id, Date{700'000'000});
    setJournal({{gone, 1}, {key(fresh), 0}, {key(deleted), 1}, {key(resumed), 1}, {key(silent), 1}, {key(tired), 3}});
    // The first resumed pass holds at its gate, so the journal shows what resuming did to the counts.
    passFakes.finalPass->gate.close();
    launch();

    auto k8 = [](const std::string& text) { return text.substr(0, 8); };
    std::vector<std::string> expected{
        "final pass: " + k8(gone) + " was cut short, but its meeting is gone",
        "final pass: " + shortID(fresh) + " was cut short; transcribing it again",
        // Its audio is still on disk, but a meeting in Recently Deleted is not even looked at.
        "final pass: " + shortID(deleted) + " was cut short, but its meeting is deleted or has no recording",
        "final pass: " + shortID(resumed) + " was cut short; transcribing it again",
        "final pass: " + shortID(silent) + " was cut short, but its meeting is deleted or has no recording",
        "final pass: " + shortID(tired) + " stopped after 3 starts; it waits to be asked",
    };
    std::vector<std::string> resumption = linesWith("final pass: ");
    std::erase_if(resumption, [](const std::string& line) { return line.ends_with(" started"); });
    EXPECT_EQ(resumption, expected);

    // The first pass runs (one start more); the second waits and keeps its count rather than starting over.
    EXPECT_EQ(journal(), (std::map<std::string, std::int64_t>{{key(fresh), 1}, {key(resumed), 1}}));
    EXPECT_EQ(controller->passes().passMeetingIDs(), (std::set<UUID>{fresh.id, resumed.id}));
    EXPECT_FALSE(controller->passes().holds().contains(PassQueue::Holds::launch()));
    passFakes.finalPass->gate.open();
    settle();
    EXPECT_TRUE(journal().empty());
}

TEST_F(LaunchWorkTest, AnEmptyJournalResumesNothingAndTheLaunchLogsItsTimes) {
    addMeeting(100, "One");
    addMeeting(200, "Two");
    // Tidying takes 2.26 s of wall-clock time.
    passFakes.libraryImport->tidying = [this] { clock = clock.addingTimeInterval(2.26); };
    launch();
    EXPECT_TRUE(linesWith("final pass: ").empty());
    EXPECT_EQ(linesWith("library: "), (std::vector<std::string>{"library: 2 meetings read at launch in 0.0 s",
                                                                "library: tidied after the last run in 2.3 s"}));
    EXPECT_TRUE(controller->hasReadLibrary());
    EXPECT_EQ(controller->meetings().size(), 2u);
    EXPECT_TRUE(controller->passes().holds().isEmpty());
    EXPECT_EQ(fakes.sync->starts, 1);
}

TEST_F(LaunchWorkTest, TheFirstTaskRunOnItsOwnReadsTheLibraryItself) {
    addMeeting(100, "One");
    addMeeting(200, "Two");
    // The harness's controller was made without its launch work, so no read was started for the task.
    run([this] { return controller->openLibraryAtLaunch(); });
    EXPECT_TRUE(controller->hasReadLibrary());
    EXPECT_EQ(controller->meetings().size(), 2u);
    EXPECT_EQ(linesWith("library: 2 meetings read at launch").size(), 1u);
}

TEST_F(LaunchWorkTest, AnUnreadableLibraryKeepsTheJournalAndStillReleasesTheHold) {
    Meeting cut = addMeeting(100, "Cut short");
    giveAudio(cut);
    setJournal({{key(cut), 1}, {UUID::random().uuidString(), 2}});
    const auto before = journal();
    std::filesystem::rename(store.rootDirectory(), folder.path() / "moved");
    AtomicFile::write(store.rootDirectory(), "not a folder");
    launch();
    EXPECT_FALSE(controller->hasReadLibrary());
    ASSERT_TRUE(controller->errorMessage());
    EXPECT_TRUE(controller->errorMessage()->starts_with("Corvanel could not read its library. Your files were left untouched. "));
    EXPECT_EQ(linesWith("library: ").front(), "library: 0 meetings read at launch in 0.0 s");
    EXPECT_TRUE(linesWith("final pass: ").empty());
    EXPECT_EQ(journal(), before);
    EXPECT_FALSE(controller->passes().holds().contains(PassQueue::Holds::launch()));
}

TEST_F(LaunchWorkTest, AFailedTidySaysSoAndTheLaunchGoesOn) {
    Meeting cut = addMeeting(100, "Cut short");
    giveAudio(cut);
    setJournal({{key(cut), 1}});
    passFakes.libraryImport->tidying = [] { throw Error("The staging folder is busy."); };
    passFakes.finalPass->gate.close();
    launch();
    EXPECT_EQ(controller->errorMessage(), "Corvanel could not clean up an interrupted Library import. Existing "
                                          "meetings and originals were left untouched. The staging folder is busy.");
    EXPECT_EQ(controller->errorRecovery(), std::nullopt);
    EXPECT_EQ(linesWith("library: tidied after the last run in ").size(), 1u);
    EXPECT_EQ(controller->passes().passMeetingIDs(), std::set<UUID>{cut.id});
    passFakes.finalPass->gate.open();
    settle();
}

TEST_F(LaunchWorkTest, APassTheUserQueuedBeforeTheResumptionIsLeftAlone) {
    Meeting cut = addMeeting(100, "Cut short");
    giveAudio(cut);
    setJournal({{key(cut), 2}});
    passFakes.finalPass->gate.close();
    services.startsLaunchWork = true;
    makeController();
    // Before the launch work has turned: the user asks for the pass again.
    controller->queuePass(cut.id, false);
    ASSERT_TRUE(drainUntil([&] { return controller->finishLaunchTask().isDone(); }));
    EXPECT_TRUE(linesWith("was cut short").empty());
    // The user's pass starts over, and starts once the hold is released.
    EXPECT_EQ(journal(), (std::map<std::string, std::int64_t>{{key(cut), 1}}));
    passFakes.finalPass->gate.open();
    settle();
    EXPECT_EQ(passFakes.finalPass->runs(), 1u);
}

TEST(PassJournalTest, DecidesWhatAResumptionDoes) {
    Meeting meeting;
    meeting.id = UUID::random();
    const std::string key = meeting.id.uuidString();
    struct Case {
        const char* name;
        bool exists;
        bool hasRecording;
        bool isThisRunsOwn;
        std::optional<std::int64_t> starts;
        PassJournal::Resumption verdict;
    } cases[] = {
        {"no meeting, whatever else", false, true, true, 1, {ResumptionKind::meetingGone, 0}},
        {"queued in this run", true, true, true, 1, {ResumptionKind::thisRunsOwn, 0}},
        {"gone from the journal meanwhile", true, true, false, std::nullopt, {ResumptionKind::thisRunsOwn, 0}},
        {"never started, with audio", true, true, false, 0, {ResumptionKind::resume, 0}},
        {"twice, with audio", true, true, false, 2, {ResumptionKind::resume, 0}},
        {"twice, without audio", true, false, false, 2, {ResumptionKind::noRecording, 0}},
        {"three times, with audio", true, true, false, 3, {ResumptionKind::gaveUp, 3}},
        {"five times, without audio", true, false, false, 5, {ResumptionKind::gaveUp, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassJournal::Entries journal;
        if (c.starts)
            journal[key] = *c.starts;
        EXPECT_EQ(PassJournal::resumption(key, c.exists ? &meeting : nullptr, c.hasRecording, c.isThisRunsOwn, journal),
                  c.verdict);
    }
}

// --- Naming earlier recordings after their calendar events.

TEST_F(LaunchWorkTest, TheBackfillNamesOnlyTheMeetingsItMayName) {
    Meeting zoom = addNamedAutomatically(400);
    Meeting otherApp = addNamedAutomatically(300);
    Meeting keptByItsOrigin = addNamedAutomatically(200, "Weekly sync");
    Meeting unmatched = addNamedAutomatically(100);
    Meeting renamed = addMeeting(500, "My own title", "Morning meeting");
    Meeting deleted = addNamedAutomatically(600);
    Meeting withEvent = addNamedAutomatically(700);
    Meeting untitled = addMeeting(800, "Plain");
    setOrigin(zoom, Meeting::Origin{"zoom", std::nullopt, std::nullopt});
    setOrigin(otherApp, Meeting::Origin{"not-an-app", std::nullopt, std::nullopt});
    setOrigin(keptByItsOrigin, Meeting::Origin{"teams", "Weekly sync", std::nullopt});
    store.setDeleted(deleted.id, Date{700'000'000});
    store.recordEvent(Meeting::Event{"Earlier event", {}, std::nullopt, std::nullopt}, withEvent.id);
    zoom = store.meeting(zoom.id);

    const Meeting::Event planning{"Planning", {"Ada", "Grace"}, std::nullopt, std::nullopt};
    const Meeting::Event review{"Review", {}, std::nullopt, std::nullopt};
    passFakes.calendar->backfillAnswers = {planning, review, planning, std::nullopt};
    launch();

    // Newest first, as the library lists them; the answers pair with them in that order.
    ASSERT_EQ(passFakes.calendar->backfills.size(), 1u);
    const auto& asked = passFakes.calendar->backfills.front();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], (CalendarService::Recording{Date{400}, zoom.endedAt(), "zoom", std::nullopt, {}}));
    EXPECT_EQ(asked[1].start, Date{300});
    EXPECT_EQ(asked[1].app, std::nullopt);
    EXPECT_EQ(asked[2].start, Date{200});
    EXPECT_EQ(asked[3].start, Date{100});
    EXPECT_EQ(linesWith("calendar: named"),
              std::vector<std::string>{"calendar: named 2 of 4 earlier meetings after their events"});
    EXPECT_EQ(store.meeting(zoom.id).title, "Planning");
    EXPECT_EQ(store.meeting(otherApp.id).title, "Review");
    // The event is kept, but the title its origin names stays.
    EXPECT_EQ(store.meeting(keptByItsOrigin.id).event, planning);
    EXPECT_EQ(store.meeting(keptByItsOrigin.id).title, "Weekly sync");
    for (const Meeting* untouched : {&unmatched, &renamed, &deleted, &untitled})
        EXPECT_EQ(store.meeting(untouched->id).event, std::nullopt);
    EXPECT_EQ(store.meeting(withEvent.id).event->title, "Earlier event");
    EXPECT_EQ(defaults.boolean("calendarBackfilled"), true);
    EXPECT_FALSE(controller->isBackfillingCalendar());
    // The list was read again after the names changed.
    auto listed = std::find_if(controller->meetings().begin(), controller->meetings().end(),
                               [&](const Meeting& m) { return m.id == zoom.id; });
    EXPECT_EQ(listed->title, "Planning");
}

TEST_F(LaunchWorkTest, TheBackfillAsksSyncWhoOwnsEachMeeting) {
    Meeting mine = addNamedAutomatically(200), theirs = addNamedAutomatically(100);
    struct Case {
        const char* name;
        SyncService::Status status;
        bool runs;
        std::vector<Date> asked;
    } cases[] = {
        {"sync off: every meeting", SyncService::Status::off, false, {Date{200}, Date{100}}},
        {"sync on: the meetings owned here", SyncService::Status::on, true, {Date{200}}},
        {"sync paused: still only those", SyncService::Status::paused, true, {Date{200}}},
        {"sync on without a library sync: none", SyncService::Status::on, false, {}},
    };
    fakes.sync->ownedHere = {mine.id};
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.sync->syncStatus = c.status;
        fakes.sync->runsLibrarySync = c.runs;
        passFakes.calendar->backfills.clear();
        run([&] { return controller->backfillCalendar(); });
        std::vector<Date> asked;
        for (const auto& batch : passFakes.calendar->backfills)
            for (const auto& recording : batch)
                asked.push_back(recording.start);
        EXPECT_EQ(asked, c.asked);
    }
    (void)theirs;
}

TEST_F(LaunchWorkTest, NoEventsMatchedStillMarksTheBackfillDoneWithoutReadingAgain) {
    addNamedAutomatically(100);
    addNamedAutomatically(200);
    launch();
    EXPECT_EQ(linesWith("calendar: named"),
              std::vector<std::string>{"calendar: named 0 of 2 earlier meetings after their events"});
    EXPECT_EQ(defaults.boolean("calendarBackfilled"), true);
    // One read at launch, none after the backfill.
    EXPECT_EQ(controller->libraryRevision(), 1);
}

TEST_F(LaunchWorkTest, WithoutCalendarAccessTheBackfillWaitsForTheGrant) {
    Meeting meeting = addNamedAutomatically(100);
    passFakes.calendar->granted = CalendarService::Access::denied;
    passFakes.calendar->backfillAnswers = {Meeting::Event{"Planning", {}, std::nullopt, std::nullopt}};
    launch();
    EXPECT_TRUE(passFakes.calendar->backfills.empty());
    EXPECT_EQ(defaults.boolean("calendarBackfilled"), std::nullopt);

    // The grant comes from the calendar's own thread.
    std::thread([calendar = passFakes.calendar] { calendar->allow(); }).join();
    ASSERT_TRUE(drainUntil([&] { return defaults.boolean("calendarBackfilled") == true && !controller->isBackfillingCalendar(); }));
    ASSERT_TRUE(drainUntil([&] { return store.meeting(meeting.id).title == "Planning"; }));

    // A later launch leaves the backfill out; a grant during that run still runs it.
    passFakes.calendar->backfills.clear();
    addNamedAutomatically(200);
    launch();
    EXPECT_TRUE(passFakes.calendar->backfills.empty());
    passFakes.calendar->allow();
    ASSERT_TRUE(drainUntil([&] { return passFakes.calendar->backfills.size() == 1; }));
}

// --- Changes from other devices.

TEST_F(LaunchWorkTest, ARemoteChangePurgesOnlyWhatWasDeletedLongEnoughAgo) {
    const double day = 86'400;
    Meeting old1 = addMeeting(100, "Old"), old2 = addMeeting(200, "Older"), recent = addMeeting(300, "Recent"),
            forGood = addMeeting(400, "For good"), kept = addMeeting(500, "Kept");
    store.setDeleted(old1.id, clock.addingTimeInterval(-31 * day));
    store.setDeleted(old2.id, clock.addingTimeInterval(-40 * day));
    store.setDeleted(recent.id, clock.addingTimeInterval(-29 * day));
    store.setDeleted(forGood.id, Date::distantPast());
    launch();
    struct Case {
        const char* name;
        std::set<UUID> ids;
        int housekeeping;
        std::int64_t reads;
    } cases[] = {
        {"deleted 31 days ago", {old1.id}, 1, 2},
        {"two due in one batch: once", {old1.id, old2.id, kept.id}, 1, 2},
        {"deleted 29 days ago", {recent.id}, 0, 1},
        {"deleted for good", {forGood.id}, 1, 2},
        {"a meeting not in the library", {UUID::random()}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.sync->housekeepingRuns = 0;
        const std::int64_t revision = controller->libraryRevision();
        run([&] { return controller->applyRemoteChanges(c.ids); });
        EXPECT_EQ(fakes.sync->housekeepingRuns, c.housekeeping);
        EXPECT_EQ(controller->libraryRevision() - revision, c.reads);
        EXPECT_EQ(controller->syncedMeetings().meetingIDs, c.ids);
    }
}

TEST_F(LaunchWorkTest, ARemoteChangeRetitlesTheMeetingsOwnedHereAndRaisesTheCounters) {
    Meeting mine = addNamedAutomatically(100), theirs = addNamedAutomatically(200);
    for (const Meeting* meeting : {&mine, &theirs})
        store.recordEvent(Meeting::Event{"Planning", {}, std::nullopt, std::nullopt}, meeting->id);
    defaults.set("calendarBackfilled", true);
    launch();
    const auto voices = controller->rememberedVoicesRevision(), words = controller->vocabularyRevision();
    const auto synced = controller->syncedMeetings().revision;

    // An empty batch changes nothing but the counters.
    run([&] { return controller->applyRemoteChanges({}); });
    EXPECT_EQ(controller->rememberedVoicesRevision(), voices + 1);
    EXPECT_EQ(controller->vocabularyRevision(), words + 1);
    EXPECT_EQ(controller->syncedMeetings(), (SessionController::RevisedMeetings{synced + 1, {}}));

    // Without a running library sync no title is touched.
    std::int64_t revision = controller->libraryRevision();
    run([&] { return controller->applyRemoteChanges({mine.id, theirs.id}); });
    EXPECT_EQ(store.meeting(mine.id).title, "Morning meeting");
    EXPECT_EQ(controller->libraryRevision() - revision, 1);

    fakes.sync->runsLibrarySync = true;
    fakes.sync->ownedHere = {mine.id};
    revision = controller->libraryRevision();
    run([&] { return controller->applyRemoteChanges({mine.id, theirs.id}); });
    EXPECT_EQ(store.meeting(mine.id).title, "Planning");
    EXPECT_EQ(store.meeting(theirs.id).title, "Morning meeting");
    // Read once more after a title changed.
    EXPECT_EQ(controller->libraryRevision() - revision, 2);
    EXPECT_EQ(controller->syncedMeetings().revision, synced + 3);
}

TEST_F(LaunchWorkTest, TheSyncHookRunsOnTheMainThreadAndOutlivesNothing) {
    Meeting meeting = addMeeting(100, "Synced");
    launch();
    std::thread([sync = fakes.sync, id = meeting.id] { sync->reportRemoteChange({id}); }).join();
    ASSERT_TRUE(drainUntil([&] { return controller->syncedMeetings().revision == 1; }));
    EXPECT_EQ(controller->syncedMeetings().meetingIDs, std::set<UUID>{meeting.id});

    controller.reset();
    fakes.sync->reportRemoteChange({meeting.id});
    passFakes.calendar->allow();
    mainQueue.runDue();
}

TEST_F(LaunchWorkTest, TheCaptionLocaleFollowsTheRecognizerAndThePreferredLanguages) {
    struct Case {
        const char* name;
        std::vector<std::string> installed;
        std::vector<std::string> preferred;
        const char* locale;
    } cases[] = {
        {"a preferred language installed", {"de_DE", "en_US"}, {"de-AT", "en-US"}, "de_DE"},
        {"none installed that the user prefers", {"en_US", "fr_FR"}, {"ja-JP"}, "en_US"},
        {"no models installed", {}, {"de-DE"}, "en_US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        speech->locales = c.installed;
        preferred = c.preferred;
        launch();
        EXPECT_EQ(controller->localeIdentifier(), c.locale);
    }
}

} // namespace
} // namespace corvanel::test
