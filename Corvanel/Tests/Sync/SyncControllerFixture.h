#pragma once

#include "Corvanel/Sync/SyncController.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelSync/Encryption/InMemoryLibraryKeyStore.h"
#include "CorvanelSync/FakeCloud/FakeCloudServer.h"
#include "CorvanelSync/FakeCloud/FakeMediaTransport.h"
#include "CorvanelSync/FakeCloud/FakeSyncTransport.h"
#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvanel::test {

// The media transfer as the controller sees it: counts what it is asked, reports the progress it is given,
// and fails when told to.
class FakeAudioTransfer : public SyncController::AudioTransfer {
public:
    std::atomic<int> uploads{0};
    std::atomic<int> playbackDownloads{0};
    std::atomic<int> trackDownloads{0};
    std::atomic<bool> holdsCurrentPlayback{true};
    std::vector<double> steps{0.25, 0.75, 1.0};
    std::exception_ptr failure;
    // What a download of the tracks puts into the library.
    std::function<void(const UUID&)> tracksArrive;

    void uploadPending() override { ++uploads; }
    bool hasCurrentPlayback(const UUID&) override { return holdsCurrentPlayback; }
    void downloadPlayback(const UUID&, const Progress& progress) override {
        ++playbackDownloads;
        report(progress);
    }
    void downloadTracks(const UUID& meeting, const Progress& progress) override {
        ++trackDownloads;
        report(progress);
        if (tracksArrive)
            tracksArrive(meeting);
    }

private:
    void report(const Progress& progress) {
        for (double step : steps)
            progress(step);
        if (failure)
            std::rethrow_exception(failure);
    }
};

// A gate an engine call waits at until the test opens it.
class CallGate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        isOpen_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return isOpen_; });
    }
    bool hasCaller() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool isOpen_ = false;
    int waiting_ = 0;
};

// The sync stack that a test's controller builds: the real engine over a record transport on an in-memory
// cloud, an in-memory key store, a fake media transfer and counted engine calls, on a manual continuous
// clock and a wall clock the test sets.
struct InMemorySyncStack {
    ManualContinuousClock clock;
    std::atomic<double> seconds{729'000'000};
    std::shared_ptr<FakeCloudServer> server = std::make_shared<FakeCloudServer>();
    std::shared_ptr<FakeSyncTransport> transport =
        std::make_shared<FakeSyncTransport>(server, "user", std::nullopt, false, clock);
    std::shared_ptr<FakeMediaTransport> media = std::make_shared<FakeMediaTransport>(server);
    InMemoryLibraryKeyStore* keys = nullptr;
    FakeAudioTransfer* transfer = nullptr;
    // The key that the key store holds when the stack is built.
    std::optional<LibraryKey> heldKey;
    std::atomic<bool> available{true};
    std::atomic<int> partsMade{0};
    // The saved state handed to each start of the record transport.
    std::vector<std::optional<std::vector<std::uint8_t>>> transportStarts;
    std::mutex startsMutex;

    std::atomic<int> turnOns{0}, adoptions{0}, unlocks{0}, housekeepings{0}, spaceRetries{0};
    std::function<std::optional<RecoveryKey>()> onTurnOn = [] { return std::nullopt; };
    std::function<void()> onUnlock = [] {};
    std::function<void(const UUID&)> tracksArrive;
    // What the record transport would tell of its own sends, fetches and listening.
    std::function<void(std::exception_ptr)> serverOutcome;

    ~InMemorySyncStack() { transport->stop(); }

    SyncController::Options makeOptions() {
        SyncController::Options made;
        made.clock = &clock;
        made.now = [this] { return Date{seconds.load()}; };
        made.isAvailable = [this] { return available.load(); };
        made.hardware = [] { return std::optional<std::string>(testHardware); };
        made.device = [] { return LocalRecords::DeviceSetup{"Test computer", "1.0", true}; };
        made.makeParts = [this](const std::filesystem::path& library) {
            ++partsMade;
            SyncController::Parts parts;
            parts.state = std::make_unique<SyncStateStore>(library);
            auto keyStore = std::make_unique<InMemoryLibraryKeyStore>();
            keys = keyStore.get();
            if (heldKey)
                keys->save(*heldKey, true);
            parts.keys = std::move(keyStore);
            parts.transport = transport;
            parts.startTransport = [this](std::weak_ptr<SyncTransportDelegate> delegate,
                                          std::optional<std::vector<std::uint8_t>> saved) {
                {
                    std::lock_guard lock(startsMutex);
                    transportStarts.push_back(saved);
                }
                transport->start(std::move(delegate), std::move(saved));
            };
            parts.media = media;
            parts.watchServer = [this](std::function<void(std::exception_ptr)> onOutcome) {
                serverOutcome = std::move(onOutcome);
            };
            return parts;
        };
        made.makeTransfer = [this](LibrarySync&, MediaTransport&, const std::filesystem::path&, std::int64_t,
                                   SyncController::Wait) -> std::unique_ptr<SyncController::AudioTransfer> {
            auto made = std::make_unique<FakeAudioTransfer>();
            made->tracksArrive = tracksArrive;
            transfer = made.get();
            return made;
        };
        made.engine.turnOn = [this](LibrarySync&) {
            ++turnOns;
            return onTurnOn();
        };
        made.engine.adoptLibraryKey = [this](LibrarySync&) { ++adoptions; };
        made.engine.unlockWithRecoveryKey = [this](LibrarySync&, const RecoveryKey&) {
            ++unlocks;
            onUnlock();
        };
        made.engine.runHousekeeping = [this](LibrarySync&, Date) { ++housekeepings; };
        made.engine.retryWaitingForSpace = [this](LibrarySync&) { ++spaceRetries; };
        return made;
    }

    // device.json of the library as the start finds it: sync on with the held key, or on without one
    // (locked).
    void seedSyncOn(const std::filesystem::path& library, bool withKey = true) {
        SyncStateStore seeding(library);
        SyncStateStore::Identity identity = seeding.identity(testHardware);
        identity.isEnabled = true;
        seeding.saveIdentity(identity);
        if (!withKey)
            return;
        // The key's record cached and agreed with the cloud, whose zones are made, so that every kind of
        // record may go.
        server->createZones({SyncZone::library, SyncZone::transcripts, SyncZone::media});
        heldKey = LibraryKey::generate();
        identity.keyID = heldKey->id();
        seeding.saveIdentity(identity);
        const auto verifier = heldKey->verifier();
        const KeyRecord record(heldKey->id(), {verifier.begin(), verifier.end()}, std::vector<std::uint8_t>(40, 7),
                               Date{seconds.load()});
        seeding.saveCachedRecord(RecordBody::encode(record), RecordName::key());
        seeding.saveShadow(SyncStateStore::Shadow{std::vector<std::uint8_t>{1}, seeding.cachedRecord(RecordName::key()),
                                                  std::nullopt},
                           RecordName::key());
    }
    std::size_t transportStartCount() {
        std::lock_guard lock(startsMutex);
        return transportStarts.size();
    }
};

// A controller over an InMemorySyncStack on a real library and sync folder, on a manual main queue that
// the test plays.
class SyncControllerFixture : public ::testing::Test, public InMemorySyncStack {
protected:
    QtTestApplication application;
    LogLines log;
    TemporaryFolder folder;
    MeetingStore store{folder.path() / "Library"};
    ManualMainQueue mainQueue;
    std::vector<std::set<UUID>> remoteChanges;

    SyncController::Options options = makeOptions();
    std::shared_ptr<SyncController> controller;

    ~SyncControllerFixture() override { controller.reset(); }

    void seedSyncOn(bool withKey = true) { InMemorySyncStack::seedSyncOn(store.rootDirectory(), withKey); }

    void makeController() {
        controller = std::make_shared<SyncController>(store, mainQueue, options);
        controller->setOnRemoteChange([this](std::set<UUID> meetings) { remoteChanges.push_back(std::move(meetings)); });
    }

    // Plays the main thread until `done` holds; background work answers on its own threads meanwhile. The
    // limit only decides how long a wait that fails takes to say so.
    template <class Done> bool drainUntil(Done&& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            mainQueue.runDue();
            QCoreApplication::processEvents();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Until no background work of the controller runs and nothing is due on the main queue; what waits
    // for a later time (a sync request's second) stays waiting.
    bool settle() {
        return drainUntil([this] {
            // Read first: a thread that has ended has already posted what it had for the main thread.
            const bool quiet = !controller->hasBackgroundWork();
            const std::size_t ran = mainQueue.runDue();
            QCoreApplication::processEvents();
            return quiet && ran == 0;
        });
    }
    // The start as the session controller makes it, from a thread of its own, then settled.
    void startController() {
        std::thread starting([this] { controller->start(); });
        starting.join();
        ASSERT_TRUE(settle());
    }
    // Moves the main queue's continuous clock and lets what fell due run out.
    void pass(std::chrono::milliseconds duration) {
        mainQueue.advance(duration);
        ASSERT_TRUE(settle());
    }
};

} // namespace corvanel::test
