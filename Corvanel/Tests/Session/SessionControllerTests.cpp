/*
 * Drives a real SessionController through its public calls and checks what it leaves in its phase,
 * its pass queue, the store, the defaults and its signals. A road that must have ended before the
 * next check goes through `run`. Where a test looks at one halfway, it closes a gate on a fake,
 * calls `toggle` and plays the main queue with `runDue`, so the road stops at that gate until the
 * test opens it. Recording needs the stored consent, so most recording tests set that default
 * first. The last test needs no controller: it checks the sound settings command against made-up
 * sets of installed programs.
 */
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/Foundation/AtomicFile.h"

#include <QSignalSpy>

#include <filesystem>
#include <memory>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Phase = SessionController::Phase;

// The controller with no fakes beyond the engine, the microphone, the power activity and sync.
class SessionControllerTest : public test::ControllerHarness {
protected:
    SessionControllerTest() : ControllerHarness(Seams::plain) {}
};

TEST_F(SessionControllerTest, ANewControllerIsIdleWithTheLaunchHoldAndTheCutShortPasses) {
    const UUID cut = UUID::random();
    defaults.set("unfinishedPasses", JsonValue{{cut.uuidString(), 2}});
    // The harness's own controller was built before the default above was written, so a second one
    // is built to show what a new controller finds there.
    controller = std::make_unique<SessionController>(store, fakes.services(mainQueue, defaults, [this] { return clock; }),
                                                     true, true);
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_TRUE(controller->meetings().empty());
    // An empty list could also mean an empty library; this flag keeps "not read yet" apart from
    // "nothing in it".
    EXPECT_FALSE(controller->hasReadLibrary());
    EXPECT_FALSE(controller->localeIdentifier().empty());
    EXPECT_EQ(controller->passes().holds(), PassQueue::Holds::launch());
    EXPECT_EQ(controller->passes().cutShort(), std::vector<std::string>{cut.uuidString()});
}

TEST_F(SessionControllerTest, AToggleWithoutConsentAsksForItOnce) {
    QSignalSpy consent(controller.get(), &SessionController::showingRecordingConsentChanged);
    run([&] { return controller->toggleRecording(); });
    run([&] { return controller->toggleRecording(); });
    EXPECT_TRUE(controller->showingRecordingConsent());
    // The second toggle finds the question already showing, so the property must not signal again,
    // and neither toggle may reach the engine.
    EXPECT_EQ(consent.count(), 1);
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(fakes.capture->starts, 0);
}

TEST_F(SessionControllerTest, ConfirmingTheConsentStoresItAsABooleanAndStartsARecording) {
    run([&] { return controller->toggleRecording(); });
    run([&] { return controller->confirmRecordingConsent(); });
    // A second UserDefaults opened on the same file shows what was really written, not what the
    // first one holds in memory, and the stored value has to equal a JSON true.
    EXPECT_EQ(UserDefaults(defaults.file()).object("didConfirmRecordingConsent"), JsonValue(true));
    EXPECT_FALSE(controller->showingRecordingConsent());
    // The phase carries the start of the recording, taken from the injected clock, so it can be
    // compared exactly.
    EXPECT_EQ(controller->phase(), Phase::recording(clock));
    ASSERT_TRUE(controller->liveMeetingID());
    EXPECT_EQ(store.meeting(*controller->liveMeetingID()).state, Meeting::State::recording);

    // Later toggles stop and start at once.
    UUID recorded = *controller->liveMeetingID();
    run([&] { return controller->toggleRecording(); });
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(store.meeting(recorded).state, Meeting::State::needsTranscription);
    // The launch hold of a new controller is still on, so the pass queued by the stop waits and
    // can be seen here.
    EXPECT_TRUE(controller->passes().statuses().count(recorded));
    run([&] { return controller->toggleRecording(); });
    EXPECT_TRUE(controller->phase().isRecording());
    EXPECT_EQ(fakes.capture->starts, 2);
}

TEST_F(SessionControllerTest, TogglesWhileStartingCancelAndWhileFinishingDoNothing) {
    defaults.set("didConfirmRecordingConsent", true);
    // With the gate closed the start road cannot get past the microphone, which keeps the phase at
    // starting for as long as the test needs it.
    fakes.microphone->gate.close();
    controller->toggle();
    mainQueue.runDue(); // the start road has begun and waits for the microphone
    ASSERT_EQ(controller->phase(), Phase::starting());
    // A toggle during starting is a cancel: it ends at idle with no recording object, although the
    // first road is still waiting at the gate.
    run([&] { return controller->toggleRecording(); });
    EXPECT_EQ(controller->phase(), Phase::idle());
    EXPECT_EQ(controller->recording(), nullptr);
    // Now the cancelled road gets its late answer. It has to notice that it was overtaken; if it
    // went on, the engine would start and a meeting would appear with nobody to stop it.
    fakes.microphone->gate.open();
    drainUntil([&] { return controller->background().idle(); });
    // The overtaken start road left nothing behind.
    EXPECT_EQ(fakes.capture->starts, 0);
    EXPECT_TRUE(store.librarySnapshot().meetings.empty());
    EXPECT_EQ(controller->phase(), Phase::idle());

    run([&] { return controller->toggleRecording(); });
    ASSERT_TRUE(controller->phase().isRecording());
    // The engine's stop now blocks, which holds the stop road in finishing while another toggle
    // comes in.
    fakes.capture->stopGate.close();
    controller->toggle(); // the stop road: finishing until the engine has stopped
    mainQueue.runDue();
    ASSERT_EQ(controller->phase(), Phase::finishing());
    run([&] { return controller->toggleRecording(); });
    EXPECT_EQ(controller->phase(), Phase::finishing());
    fakes.capture->stopGate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->isIdle(); }));
    // One stop and one start in total: the toggle during finishing neither stopped the engine
    // twice nor left a new recording waiting. The cancelled start before counted as none.
    EXPECT_EQ(fakes.capture->stops, 1);
    EXPECT_EQ(fakes.capture->starts, 1);
}

TEST_F(SessionControllerTest, EffectiveRecordingStartLeavesPausedTimeOut) {
    defaults.set("didConfirmRecordingConsent", true);
    EXPECT_EQ(controller->effectiveRecordingStart(), std::nullopt);
    fakes.microphone->gate.close();
    controller->toggle();
    mainQueue.runDue();
    // Starting is not yet recording, so there is still no start to count from.
    EXPECT_EQ(controller->effectiveRecordingStart(), std::nullopt);
    fakes.microphone->gate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->phase().isRecording(); }));
    QSignalSpy start(controller.get(), &SessionController::effectiveRecordingStartChanged);
    controller->recording()->setPausedTime(90);
    // Paused time moves the start forward: with 90 seconds paused, a recording begun at `clock`
    // counts from `clock` + 90, so now minus this start gives only the time really recorded.
    EXPECT_EQ(controller->effectiveRecordingStart(), clock.addingTimeInterval(90));
    EXPECT_EQ(start.count(), 1);
    // The same total again changes nothing and must not signal.
    controller->recording()->setPausedTime(90);
    EXPECT_EQ(start.count(), 1);
}

TEST_F(SessionControllerTest, QueuePassRefusesTheLiveMeetingAndOnesBeingDeleted) {
    defaults.set("didConfirmRecordingConsent", true);
    run([&] { return controller->toggleRecording(); });
    UUID live = *controller->liveMeetingID();
    controller->queuePass(live, false);
    // The meeting is still being recorded, so its audio is not complete; the refused pass leaves
    // no status behind.
    EXPECT_FALSE(controller->passes().statuses().count(live));
    // A random id with no meeting in the library is enough: `queuePass` takes it, which shows that
    // the refusal above came from the meeting being live.
    UUID other = UUID::random();
    controller->queuePass(other, false);
    EXPECT_TRUE(controller->passes().statuses().count(other));
}

TEST_F(SessionControllerTest, SettersPublishOnlyRealChanges) {
    QSignalSpy detected(controller.get(), &SessionController::detectedMeetingChanged);
    QSignalSpy tab(controller.get(), &SessionController::requestedSettingsTabChanged);
    SessionController::DetectedMeeting meeting{"Design review", Meeting::Origin{"zoom", std::nullopt, std::nullopt},
                                               std::nullopt, false};
    controller->setDetectedMeeting(meeting);
    controller->setDetectedMeeting(meeting);
    controller->setRequestedSettingsTab(SettingsTab::storage);
    controller->setRequestedSettingsTab(SettingsTab::storage);
    // Clearing the tab is a change of its own. None to storage and storage to none make the two
    // signals counted below; the repeats add nothing.
    controller->setRequestedSettingsTab(std::nullopt);
    controller->setRequestedSettingsTab(std::nullopt);
    EXPECT_EQ(detected.count(), 1);
    EXPECT_EQ(tab.count(), 2);
    // One differing field is enough to count as a new value, so the comparison must cover this
    // flag as well as the title.
    meeting.eventIsCertain = true;
    controller->setDetectedMeeting(meeting);
    EXPECT_EQ(detected.count(), 2);
}

TEST_F(SessionControllerTest, CaptionViewersTellTheLiveLinesOnlyWhenTheSetEmptiesOrFills) {
    defaults.set("didConfirmRecordingConsent", true);
    run([&] { return controller->toggleRecording(); });
    std::vector<bool> told;
    // The callback is put in after the recording has started, so `told` holds only what the viewer
    // calls below cause.
    controller->recording()->showsLinesInProgress = [&](bool shown) { told.push_back(shown); };
    using Viewer = SessionController::CaptionViewer;
    // The card fills the empty set and tells true. The page joins and the card leaves without a
    // word, since one viewer remains. The page leaving empties the set and tells false.
    controller->setCaptionViewer(true, Viewer::floatingCard);
    controller->setCaptionViewer(true, Viewer::recordingPage);
    controller->setCaptionViewer(false, Viewer::floatingCard);
    controller->setCaptionViewer(false, Viewer::recordingPage);
    // Taking out a viewer that is no longer there leaves the set empty as before, so there is no
    // second false.
    controller->setCaptionViewer(false, Viewer::recordingPage);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(SessionControllerTest, TheMutedMicrophoneIsLeftOutOnlyWhileTheAppShowsTheUserMuted) {
    defaults.set("didConfirmRecordingConsent", true);
    run([&] { return controller->toggleRecording(); });
    SessionState::MeetingAppStatus muted{"zoom", 2, true, true, true};
    struct Case {
        const char* name;
        std::optional<JsonValue> setting;
        SessionState::MeetingAppReading reading;
        bool leftOut;
    };
    // The microphone is left out only if the setting is not switched off and the reading shows the
    // user muted. A missing setting or one that is not a boolean counts as on; only a stored false
    // turns it off.
    const Case cases[] = {
        {"no setting, muted", std::nullopt, SessionState::MeetingAppReading::reading(muted), true},
        {"a text setting counts as on", JsonValue("no"), SessionState::MeetingAppReading::reading(muted), true},
        {"switched off", JsonValue(false), SessionState::MeetingAppReading::reading(muted), false},
        {"still looking", std::nullopt, SessionState::MeetingAppReading::looking(), false},
        {"needs permission", std::nullopt, SessionState::MeetingAppReading::needsPermission(), false},
    };
    for (const Case& row : cases) {
        // The rows share one defaults store, so a row without a setting has to remove it.
        // Otherwise "still looking" would inherit the false of "switched off" and pass whatever
        // its reading did.
        if (row.setting)
            defaults.set("leavesOutMutedMicrophone", *row.setting);
        else
            defaults.remove("leavesOutMutedMicrophone");
        controller->recording()->setMeetingAppReading(row.reading);
        EXPECT_EQ(controller->leavesOutMutedMicrophoneNow(), row.leftOut) << row.name;
    }
}

TEST_F(SessionControllerTest, TheComputerStaysAwakeWhileRecordingOrWhileAPassIsQueued) {
    defaults.set("didConfirmRecordingConsent", true);
    run([&] { return controller->toggleRecording(); });
    EXPECT_TRUE(fakes.power->isHeld());
    UUID recorded = *controller->liveMeetingID();
    run([&] { return controller->toggleRecording(); });
    // Idle, but its pass waits behind the launch hold.
    EXPECT_TRUE(controller->isIdle());
    EXPECT_TRUE(fakes.power->isHeld());
    // One begin for both reasons: the activity is carried over from the recording to the waiting
    // pass, with no gap in which the computer could fall asleep.
    EXPECT_EQ(fakes.power->begins, 1);
    // The pass was the last reason to stay awake, so taking it out has to release the activity
    // within this call.
    controller->passes().stop(recorded);
    EXPECT_FALSE(fakes.power->isHeld());
    EXPECT_EQ(fakes.power->ends, 1);
}

TEST_F(SessionControllerTest, ImportAndModelRemovalFlagsHoldTheQueueOnce) {
    int stateChanges = 0;
    controller->onRecordingStateChange = [&] { ++stateChanges; };
    QSignalSpy importing(controller.get(), &SessionController::isImportingLibraryChanged);
    controller->setImportingLibrary(true);
    // Setting the flag to the value it already has must neither signal nor call
    // `onRecordingStateChange` again, hence the counts of one below.
    controller->setImportingLibrary(true);
    EXPECT_TRUE(controller->passes().holds().contains(PassQueue::Holds::libraryImport()));
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(importing.count(), 1);

    int compactionChecks = 0;
    controller->needsCompaction = [&](const Meeting&) { return ++compactionChecks, true; };
    // With the launch hold gone, the import hold is the one left standing between the queue and a
    // compaction.
    controller->passes().setHold(PassQueue::Holds::launch(), false);
    Meeting meeting = makeMeeting(100);
    run([&] { return controller->reloadLibrary(); });
    // The test never calls `queueNextCompaction` itself, so by the time the import flag has
    // dropped the controller must have looked for a compaction on its own.
    controller->setImportingLibrary(false);
    EXPECT_FALSE(controller->passes().holds().contains(PassQueue::Holds::libraryImport()));
    EXPECT_EQ(stateChanges, 2);
    EXPECT_TRUE(controller->passes().hasCompaction());

    // Model removal has a hold separate from the import's, and it too reports one state change,
    // the third in all.
    controller->setRemovingDownloadedModels(true);
    EXPECT_TRUE(controller->passes().holds().contains(PassQueue::Holds::modelRemoval()));
    EXPECT_EQ(stateChanges, 3);
}

TEST_F(SessionControllerTest, QueueNextCompactionWaitsForTheLaunchHoldAndOneAtATime) {
    Meeting older = makeMeeting(100), newer = makeMeeting(200);
    run([&] { return controller->reloadLibrary(); });
    std::vector<UUID> asked;
    // Every meeting asked about is said to need compaction, so `asked` shows both the order of the
    // search and where it stopped.
    controller->needsCompaction = [&](const Meeting& meeting) {
        asked.push_back(meeting.id);
        return true;
    };
    // While the launch hold is on, the search must not even begin; the exact list checked further
    // down would show an early question.
    controller->queueNextCompaction();
    EXPECT_FALSE(controller->passes().hasCompaction());
    controller->passes().setHold(PassQueue::Holds::launch(), false);
    controller->queueNextCompaction();
    // The newer meeting, created at 200, is asked about first. Its yes ends the search, so the one
    // from 100 is never reached.
    EXPECT_EQ(asked, std::vector<UUID>{newer.id});
    // A compaction is already in the queue, so the call returns without asking about any meeting.
    controller->queueNextCompaction();
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(SessionControllerTest, RefreshMeetingKeepsTheListNewestFirst) {
    Meeting first = makeMeeting(100), second = makeMeeting(200);
    run([&] { return controller->reloadLibrary(); });
    ASSERT_EQ(controller->meetings().size(), 2u);
    EXPECT_TRUE(controller->hasReadLibrary());

    struct Case {
        const char* name;
        double createdAt;
        std::size_t expectedIndex;
    };
    // The rows build on each other. From 200, 100 the first gives 300, 200, 100. The second 300
    // goes before its equal, again at index 0. Then 150 lands behind 300, 300 and 200, at index 3.
    // Reordering the rows changes the expected indexes.
    for (Case row : {Case{"newer than all", 300, 0}, Case{"same moment as the newest", 300, 0},
                     Case{"between the others", 150, 3}}) {
        Meeting fresh = makeMeeting(row.createdAt);
        // Read anew for each row, since every refresh moves the revision on by one.
        auto revision = controller->libraryRevision();
        run([&] { return controller->refreshMeeting(fresh.id); });
        const auto& meetings = controller->meetings();
        auto at = std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.id == fresh.id; });
        ASSERT_NE(at, meetings.end()) << row.name;
        EXPECT_EQ(static_cast<std::size_t>(at - meetings.begin()), row.expectedIndex) << row.name;
        EXPECT_EQ(controller->libraryRevision(), revision + 1) << row.name;
    }

    // Unchanged: the list stays, the revision still moves, and sync hears of it.
    QSignalSpy meetingsChanged(controller.get(), &SessionController::meetingsChanged);
    auto requests = fakes.sync->requests;
    run([&] { return controller->refreshMeeting(first.id); });
    EXPECT_EQ(meetingsChanged.count(), 0);
    EXPECT_EQ(fakes.sync->requests, requests + 1);

    // A changed meeting is replaced in place.
    store.rename(second.id, "Renamed");
    run([&] { return controller->refreshMeeting(second.id); });
    EXPECT_EQ(meetingsChanged.count(), 1);
    EXPECT_EQ(std::find_if(controller->meetings().begin(), controller->meetings().end(),
                           [&](const Meeting& m) { return m.id == second.id; })
                  ->title,
              "Renamed");

    // A removed folder reloads the whole library, which drops the meeting.
    std::filesystem::remove_all(store.directory(second.id));
    run([&] { return controller->refreshMeeting(second.id); });
    // Two meetings at first and three from the rows make five; the removed one leaves four.
    EXPECT_EQ(controller->meetings().size(), 4u);
    EXPECT_TRUE(std::none_of(controller->meetings().begin(), controller->meetings().end(),
                             [&](const Meeting& m) { return m.id == second.id; }));
}

TEST_F(SessionControllerTest, AFailedLibraryReadKeepsTheListAndSaysWhy) {
    makeMeeting(100);
    run([&] { return controller->reloadLibrary(); });
    ASSERT_EQ(controller->meetings().size(), 1u);
    auto revision = controller->libraryRevision();
    // The library folder becomes a file: the listing itself fails.
    std::filesystem::rename(store.rootDirectory(), folder.path() / "moved");
    // A plain file now stands where the folder was, so listing it fails instead of finding an
    // empty library, which would rightly clear the list.
    AtomicFile::write(store.rootDirectory(), "not a folder");
    run([&] { return controller->reloadLibrary(); });
    EXPECT_EQ(controller->meetings().size(), 1u);
    ASSERT_TRUE(controller->errorMessage());
    // `rfind` from position 0 finds the text only at the very start, so this is a "starts with"
    // check. The size check after it demands that a reason follows, whose wording is left open.
    EXPECT_EQ(controller->errorMessage()->rfind("Corvanel could not read its library. Your files were left untouched. ", 0),
              0u);
    EXPECT_GT(controller->errorMessage()->size(),
              std::string("Corvanel could not read its library. Your files were left untouched. ").size());
    EXPECT_EQ(controller->errorRecovery(), std::nullopt);
    // The revision counts attempts to read, failed ones included, even though the list stayed as
    // it was.
    EXPECT_EQ(controller->libraryRevision(), revision + 1);
}

TEST_F(SessionControllerTest, ARememberedVoicesRevisionReadsTheNameAgainEvenWhenEqual) {
    store.nameYourself("Ada");
    controller->setRememberedVoicesRevision(0);
    // The name is not there when the setter returns, so the main queue has to be played until it
    // arrives.
    ASSERT_TRUE(drainUntil([&] { return controller->yourName().has_value(); }));
    EXPECT_EQ(controller->yourName(), "Ada");
    store.nameYourself("Grace");
    // The same number as before: a setter that skipped equal values, as those for the tab and the
    // detected meeting do, would leave "Ada" in place.
    controller->setRememberedVoicesRevision(0);
    ASSERT_TRUE(drainUntil([&] { return controller->yourName() == "Grace"; }));
}

TEST(ErrorRecovery, EveryCaseOpensTheFirstSoundSettingsFound) {
    using Kind = ErrorRecovery::Kind;
    auto only = [](std::set<std::string> installed) {
        return [installed](const std::string& program) { return installed.count(program) > 0; };
    };
    struct Case {
        std::set<std::string> installed;
        std::optional<std::vector<std::string>> command;
    };
    // Where pavucontrol is installed beside a desktop's own settings, the desktop's win; it is
    // used when it is the only one found. With none of the three there is no command at all.
    const Case cases[] = {
        {{"gnome-control-center", "pavucontrol"}, std::vector<std::string>{"gnome-control-center", "sound"}},
        {{"systemsettings", "pavucontrol"}, std::vector<std::string>{"systemsettings", "kcm_pulseaudio"}},
        {{"pavucontrol"}, std::vector<std::string>{"pavucontrol"}},
        {{}, std::nullopt},
    };
    for (Kind kind : {Kind::microphonePrivacy, Kind::systemAudioPrivacy, Kind::soundInput}) {
        EXPECT_EQ(ErrorRecovery{kind}.title(), "Open Sound Settings");
        for (const Case& row : cases)
            EXPECT_EQ(ErrorRecovery{kind}.settingsCommand(only(row.installed)), row.command);
    }
    // Joined to a folder of the PATH, this name would lead out of that folder, so it must not
    // count as a program found there.
    EXPECT_FALSE(ErrorRecovery::isOnPath("../sh"));
}

} // namespace
} // namespace corvanel
