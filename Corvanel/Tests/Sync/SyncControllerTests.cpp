#include "Corvanel/Tests/Sync/SyncControllerFixture.h"

#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"

#include <QSignalSpy>

#include <fstream>

namespace corvanel::test {
namespace {

using Status = LibrarySync::Status;
using namespace std::chrono_literals;

std::string keyText(const RecoveryKey& key) {
    const platform::SecureString text = key.formatted();
    return std::string(text.data(), text.size());
}

class SyncControllerTest : public SyncControllerFixture {
protected:
    // Sync on with the key held, started, and the start's own sync request run out.
    void startSyncing() {
        seedSyncOn();
        makeController();
        startController();
        pass(1s);
        ASSERT_EQ(controller->syncStatus(), Status::on);
    }
    // The status lines of the log, in order.
    std::vector<std::string> statusLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log.starting("sync: "))
            for (Status status : {Status::pausedSignedOut, Status::pausedAccountChanged, Status::pausedDeletedFromICloud,
                                  Status::pausedStorageFull, Status::off, Status::locked, Status::on})
                if (line == "sync: " + SyncController::statusText(status))
                    lines.push_back(line);
        return lines;
    }
    void setEngineStatus(Status status) {
        LibrarySyncProbe::setStatus(*controller->engine(), status);
        ASSERT_TRUE(settle());
        ASSERT_EQ(controller->syncStatus(), status);
    }
};

TEST_F(SyncControllerTest, WithoutAServerNothingIsBuiltUntilOneIsSetUp) {
    available = false;
    makeController();
    QSignalSpy availability(controller.get(), &SyncController::isAvailableChanged);
    startController();
    EXPECT_FALSE(controller->isAvailable());
    EXPECT_EQ(partsMade, 0);
    EXPECT_FALSE(controller->engine());
    controller->turnOn();
    controller->requestSync();
    controller->refresh();
    controller->runHousekeeping();
    std::optional<bool> answer;
    controller->enterRecoveryKey(keyText(RecoveryKey::generate()), [&](bool yes) { answer = yes; });
    ASSERT_TRUE(settle());
    EXPECT_EQ(answer, false);
    EXPECT_EQ(turnOns + unlocks + housekeepings, 0);
    EXPECT_FALSE(controller->isWorking());
    EXPECT_EQ(controller->syncStatus(), Status::off);
    EXPECT_EQ(availability.count(), 0);

    // The server set up later: the start asked for at launch goes ahead, with no relaunch.
    available = true;
    controller->reloadAvailability();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(controller->isAvailable());
    EXPECT_EQ(availability.count(), 1);
    EXPECT_EQ(partsMade, 1);
    ASSERT_TRUE(controller->engine());
    EXPECT_EQ(controller->syncStatus(), Status::off);
    // Sync is off: the transport waits for a turn-on.
    EXPECT_EQ(transportStartCount(), 0u);
    controller->start();
    EXPECT_EQ(partsMade, 1);
}

TEST_F(SyncControllerTest, AStartWithSyncOnConnectsCatchesUpAndAsksForASync) {
    seedSyncOn();
    makeController();
    QSignalSpy statuses(controller.get(), &SyncController::statusChanged);
    startController();
    EXPECT_EQ(controller->syncStatus(), Status::on);
    EXPECT_EQ(controller->status(), SyncService::Status::on);
    EXPECT_EQ(statuses.count(), 1);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"sync: on"});
    EXPECT_EQ(transportStartCount(), 1u);
    EXPECT_EQ(housekeepings, 1);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->uploads, 0);
    pass(1s);
    EXPECT_EQ(transfer->uploads, 1);
    // A second start builds nothing more.
    controller->start();
    ASSERT_TRUE(settle());
    EXPECT_EQ(partsMade, 1);
    EXPECT_EQ(transportStartCount(), 1u);
}

TEST_F(SyncControllerTest, RequestsLessThanASecondApartMakeOneScanASecondAfterTheLast) {
    startSyncing();
    const int before = transfer->uploads;
    controller->requestSync();
    pass(300ms);
    controller->requestSync();
    pass(300ms);
    controller->requestSync();
    pass(999ms);
    EXPECT_EQ(transfer->uploads, before);
    pass(1ms);
    EXPECT_EQ(transfer->uploads, before + 1);
    pass(10s);
    EXPECT_EQ(transfer->uploads, before + 1);
}

TEST_F(SyncControllerTest, OnlyOffStopsRequestsAndRefreshes) {
    startSyncing();
    int uploads = transfer->uploads;

    // Off starts nothing, and a request already waiting is left to run.
    controller->requestSync();
    setEngineStatus(Status::off);
    controller->requestSync();
    seconds = seconds + 7200;
    controller->refresh();
    pass(1s);
    EXPECT_EQ(transfer->uploads, ++uploads);
    pass(5s);
    EXPECT_EQ(transfer->uploads, uploads);
    EXPECT_EQ(housekeepings, 1);

    // Locked and paused neither: a locked refresh tries to adopt the key before fetching.
    for (Status status : {Status::locked, Status::pausedStorageFull, Status::pausedSignedOut}) {
        setEngineStatus(status);
        controller->requestSync();
        pass(1s);
        EXPECT_EQ(transfer->uploads, ++uploads) << SyncController::statusText(status);
        controller->refresh();
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(adoptions, 1);
    EXPECT_EQ(housekeepings, 2);
}

TEST_F(SyncControllerTest, AFailedTurnOnShowsItsErrorReadsTheStatusAndAsksForASync) {
    makeController();
    startController();
    ASSERT_EQ(controller->syncStatus(), Status::off);
    QSignalSpy working(controller.get(), &SyncController::isWorkingChanged);
    QSignalSpy errors(controller.get(), &SyncController::lastErrorChanged);
    CallGate gate;
    onTurnOn = [&]() -> std::optional<RecoveryKey> {
        gate.pass();
        // What the engine keeps of a turn-on that failed: sync enabled, no key yet.
        LibrarySyncProbe::setStatus(*controller->engine(), Status::locked);
        throw SyncConnectionError(SyncConnectionError::Code::couldNotConnect, "connection refused");
    };
    controller->turnOn();
    EXPECT_TRUE(controller->isWorking());
    ASSERT_TRUE(drainUntil([&] { return gate.hasCaller(); }));
    // A second turn-on while one runs returns at once.
    controller->turnOn();
    gate.open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(turnOns, 1);
    EXPECT_FALSE(controller->isWorking());
    EXPECT_EQ(working.count(), 2);
    EXPECT_EQ(controller->lastError(), "Could not reach your sync server.");
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(controller->syncStatus(), Status::locked);
    EXPECT_EQ(transportStartCount(), 1u);
    const int uploads = transfer->uploads;
    pass(1s);
    EXPECT_EQ(transfer->uploads, uploads + 1);

    // The next turn-on clears the error first; a new recovery key is shown once.
    const RecoveryKey made = RecoveryKey::generate();
    onTurnOn = [&] { return std::optional<RecoveryKey>(made); };
    QSignalSpy keys(controller.get(), &SyncController::recoveryKeyToShowChanged);
    controller->turnOn();
    EXPECT_FALSE(controller->lastError());
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->recoveryKeyToShow(), made);
    EXPECT_EQ(controller->recoveryKeyText().toStdString(), keyText(made));
    controller->clearRecoveryKeyToShow();
    controller->clearRecoveryKeyToShow();
    EXPECT_TRUE(controller->recoveryKeyText().isEmpty());
    EXPECT_EQ(keys.count(), 2);
}

TEST_F(SyncControllerTest, OffThenOnStartsTheTransportAgainWithTheSavedState) {
    startSyncing();
    ASSERT_EQ(transportStartCount(), 1u);
    controller->turnOff();
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->syncStatus(), Status::off);
    const std::optional<std::vector<std::uint8_t>> saved = controller->engine()->state().transportState();
    ASSERT_TRUE(saved);
    controller->turnOn();
    ASSERT_TRUE(settle());
    ASSERT_EQ(transportStartCount(), 2u);
    std::lock_guard lock(startsMutex);
    EXPECT_EQ(transportStarts[1], saved);
}

TEST_F(SyncControllerTest, AServerOutOfReachIsToldUntilASendGoesThroughAndNothingIsLost) {
    startSyncing();
    Meeting meeting;
    meeting.id = UUID::random();
    meeting.title = "Standup";
    meeting.createdAt = Date{729'000'000};
    meeting.localeIdentifier = "en_US";
    meeting.state = Meeting::State::transcribed;
    store.create(meeting);
    transport->failNextSend(std::make_exception_ptr(
        SyncConnectionError(SyncConnectionError::Code::couldNotConnect, "connection refused")));
    QSignalSpy problems(controller.get(), &SyncController::problemsChanged);
    controller->requestSync();
    pass(1s);
    EXPECT_EQ(controller->serverProblem(), "Could not reach your sync server.");
    EXPECT_FALSE(controller->lastError());
    EXPECT_TRUE(transport->pendingSaves().count(RecordName::meeting(meeting.id)));

    // Tried again on its own a second later; the queued record goes and the problem with it.
    pass(1s);
    EXPECT_FALSE(controller->serverProblem());
    EXPECT_EQ(problems.count(), 2);
    EXPECT_EQ(log.starting("sync: the sync server answers again").size(), 1u);
    EXPECT_TRUE(transport->pendingSaves().empty());
    EXPECT_TRUE(server->record(RecordName::meeting(meeting.id)));
}

// What the record transport meets on its own (its listening and automatic fetches) is the pane's too: told
// while it lasts, once however often it repeats, and gone, with the turn-on error it caused, once the server
// answers again.
TEST_F(SyncControllerTest, TheTransportsOwnOutcomesAreToldUntilTheServerAnswersAgain) {
    makeController();
    startController();
    onTurnOn = []() -> std::optional<RecoveryKey> {
        throw SyncConnectionError(SyncConnectionError::Code::couldNotConnect, "connection refused");
    };
    controller->turnOn();
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->lastError(), "Could not reach your sync server.");
    EXPECT_EQ(controller->serverProblem(), "Could not reach your sync server.");
    ASSERT_TRUE(serverOutcome);
    QSignalSpy problems(controller.get(), &SyncController::problemsChanged);
    const auto lost = std::make_exception_ptr(
        SyncConnectionError(SyncConnectionError::Code::connectionLost, "server closed the connection"));
    serverOutcome(lost);
    serverOutcome(lost);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->serverProblem(), "The connection to your sync server was lost.");
    EXPECT_EQ(problems.count(), 1);
    EXPECT_EQ(log.starting("sync: the sync server didn't answer: ").size(), 1u);

    serverOutcome(nullptr);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(controller->serverProblem());
    EXPECT_EQ(log.starting("sync: the sync server answers again").size(), 1u);
    // The turn-on's error told of another failure than the one that ended: it stays.
    EXPECT_EQ(controller->lastError(), "Could not reach your sync server.");
    serverOutcome(std::make_exception_ptr(
        SyncConnectionError(SyncConnectionError::Code::couldNotConnect, "connection refused")));
    serverOutcome(nullptr);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(controller->lastError());
    EXPECT_FALSE(controller->serverProblem());
}

TEST_F(SyncControllerTest, ARecoveryKeyThatDoesNotParseOrIsRefusedAnswersNo) {
    startSyncing();
    setEngineStatus(Status::locked);
    std::vector<bool> answers;
    auto answered = [&](bool yes) { answers.push_back(yes); };
    controller->enterRecoveryKey("not a recovery key", answered);
    EXPECT_EQ(unlocks, 0);

    onUnlock = [] { throw SyncCryptoError::wrongRecoveryKey(); };
    const std::string text = keyText(RecoveryKey::generate());
    QSignalSpy errors(controller.get(), &SyncController::lastErrorChanged);
    controller->enterRecoveryKey(text, answered);
    ASSERT_TRUE(settle());
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(controller->syncStatus(), Status::locked);

    onUnlock = [this] { LibrarySyncProbe::setStatus(*controller->engine(), Status::on); };
    const int uploads = transfer->uploads;
    controller->enterRecoveryKey(text, answered);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->syncStatus(), Status::on);
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
    pass(1s);
    EXPECT_EQ(transfer->uploads, uploads + 1);
}

TEST_F(SyncControllerTest, RefreshesRunHousekeepingAtMostOnceAnHour) {
    startSyncing();
    ASSERT_EQ(housekeepings, 1); // the start's
    remoteChanges.clear();
    controller->refresh();
    ASSERT_TRUE(settle());
    EXPECT_EQ(housekeepings, 1);
    seconds = seconds + 3601;
    controller->refresh();
    controller->refresh();
    ASSERT_TRUE(settle());
    EXPECT_EQ(housekeepings, 2);
    EXPECT_EQ(remoteChanges, std::vector<std::set<UUID>>{{}});
    // Asked for directly, it runs whenever it is asked.
    controller->runHousekeeping();
    EXPECT_EQ(housekeepings, 3);
}

TEST_F(SyncControllerTest, TheStatusLineIsWrittenOncePerChange) {
    startSyncing();
    QSignalSpy statuses(controller.get(), &SyncController::statusChanged);
    setEngineStatus(Status::pausedStorageFull);
    LibrarySyncProbe::setStatus(*controller->engine(), Status::pausedStorageFull);
    ASSERT_TRUE(settle());
    setEngineStatus(Status::pausedDeletedFromICloud);
    EXPECT_EQ(statuses.count(), 2);
    EXPECT_EQ(controller->status(), SyncService::Status::paused);
    EXPECT_EQ(statusLines(),
              (std::vector<std::string>{"sync: on", "sync: paused(storageFull)", "sync: paused(deletedFromServer)"}));
}

class SyncControllerAudioTest : public SyncControllerTest {
protected:
    Meeting meeting = [] {
        Meeting made;
        made.id = UUID::random();
        made.title = "Standup";
        made.createdAt = Date{729'000'000};
        made.localeIdentifier = "en_US";
        made.state = Meeting::State::needsTranscription;
        return made;
    }();
    std::optional<MeetingFacts> facts;
    std::vector<std::map<UUID, double>> seen;

    void SetUp() override {
        options.engine.meetingFacts = [this](LibrarySync&, const UUID&) { return facts; };
        startSyncing();
        controller->setOnDownloadsChanged([this] { seen.push_back(controller->downloads()); });
    }
    void listTracks(std::initializer_list<const char*> sources) {
        facts = MeetingFacts::of(meeting);
        for (const char* source : sources)
            facts->media.tracks[source] = MediaFile{};
    }
    void recordTrack(const char* source) {
        const std::filesystem::path folder =
            store.rootDirectory() / (meeting.id.uuidString() + ".meeting") / "audio" / source;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "0000.caf") << "audio";
    }
    // The download as the final pass makes it, on a thread of its own; its failure, if any.
    std::exception_ptr download(const std::function<void()>& call) {
        std::exception_ptr failure;
        std::thread downloading([&] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        downloading.join();
        EXPECT_TRUE(settle());
        return failure;
    }
};

TEST_F(SyncControllerAudioTest, ATrackIsMissingWhenTheServerListsItAndThisComputerHasNone) {
    struct Case {
        const char* name;
        bool synced;
        std::initializer_list<const char*> listed;
        std::initializer_list<const char*> here;
        bool missing;
    };
    const Case cases[] = {
        {"not synced", false, {}, {}, false},
        {"nothing listed", true, {}, {}, false},
        {"microphone listed and here", true, {"microphone"}, {"microphone"}, false},
        {"system here but not listed", true, {"microphone"}, {"microphone", "system"}, false},
        {"both listed, system not here", true, {"microphone", "system"}, {"microphone"}, true},
        {"microphone listed, none here", true, {"microphone"}, {}, true},
    };
    for (const Case& row : cases) {
        meeting.id = UUID::random();
        facts.reset();
        if (row.synced)
            listTracks(row.listed);
        for (const char* source : row.here)
            recordTrack(source);
        EXPECT_EQ(controller->missingMediaFiles(meeting), row.missing) << row.name;
    }
    // Not synced: the download asks nothing of the transfer.
    facts.reset();
    meeting.id = UUID::random();
    EXPECT_FALSE(download([&] { controller->downloadMeeting(meeting, {}); }));
    EXPECT_EQ(transfer->trackDownloads, 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(SyncControllerAudioTest, ADownloadsEntryFollowsItsProgressAndGoesAtItsEnd) {
    listTracks({"microphone"});
    EXPECT_FALSE(download([&] { controller->downloadMeeting(meeting, {}); }));
    EXPECT_EQ(transfer->trackDownloads, 1);
    const std::vector<std::map<UUID, double>> expected = {
        {{meeting.id, 0.0}}, {{meeting.id, 0.25}}, {{meeting.id, 0.75}}, {{meeting.id, 1.0}}, {}};
    EXPECT_EQ(seen, expected);

    // A failure reaches the caller and leaves no entry.
    seen.clear();
    transfer->failure = std::make_exception_ptr(std::runtime_error("the part is damaged"));
    EXPECT_TRUE(download([&] { controller->downloadAudioIfMissing(meeting, {}); }));
    EXPECT_EQ(transfer->playbackDownloads, 1);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(controller->downloadsMap().isEmpty());
}

TEST_F(SyncControllerAudioTest, APlaybackFileHereOrOfAnOlderGenerationIsNotDownloaded) {
    transfer->holdsCurrentPlayback = false;
    EXPECT_FALSE(download([&] { controller->downloadAudioIfMissing(meeting, {}); }));
    EXPECT_EQ(transfer->playbackDownloads, 0);

    transfer->holdsCurrentPlayback = true;
    std::filesystem::create_directories(store.playbackURL(meeting).parent_path());
    std::ofstream(store.playbackURL(meeting)) << "playback";
    EXPECT_FALSE(download([&] { controller->downloadAudioIfMissing(meeting, {}); }));
    EXPECT_EQ(transfer->playbackDownloads, 0);
    EXPECT_TRUE(seen.empty());
}

} // namespace
} // namespace corvanel::test
