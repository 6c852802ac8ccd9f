#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "Corvanel/Tests/Sync/SyncControllerFixture.h"

#include <fstream>

namespace corvanel::test {
namespace {

// The session controller over the application's sync controller, its stack on the in-memory cloud.
class SyncedFinalPassTest : public ControllerHarness, public InMemorySyncStack {
protected:
    std::optional<MeetingFacts> facts;
    std::shared_ptr<SyncController> sync;

    SyncedFinalPassTest() {
        seedSyncOn(store.rootDirectory());
        SyncController::Options options = makeOptions();
        options.engine.meetingFacts = [this](LibrarySync&, const UUID&) { return facts; };
        sync = std::make_shared<SyncController>(store, mainQueue, options);
        services.sync = sync;
        makeController();
        // As the launch does it, from a thread of its own.
        std::thread starting([this] { sync->start(); });
        starting.join();
        EXPECT_TRUE(drainUntil([this] { return sync->syncStatus() == LibrarySync::Status::on; }));
    }
    ~SyncedFinalPassTest() override {
        controller.reset();
        sync.reset();
    }
};

TEST_F(SyncedFinalPassTest, TracksOnlyOnTheServerAreDownloadedBeforeThePassTranscribes) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::needsTranscription);
    facts = MeetingFacts::of(meeting);
    facts->media.tracks["microphone"] = MediaFile{};
    tracksArrive = [this](const UUID& id) {
        const std::filesystem::path track = store.directory(id) / "audio" / "microphone";
        std::filesystem::create_directories(track);
        std::ofstream(track / "0000.caf") << "audio";
    };
    // The stack was built before the hook was set.
    transfer->tracksArrive = tracksArrive;
    std::optional<bool> trackWasThere;
    passFakes.finalPass->behaviour = [&](const Meeting& recorded, const auto&) {
        trackWasThere = !store.segmentURLs(recorded, AudioSource::microphone).empty();
        return FinalPass::Outcome{recorded, false, {}};
    };
    run([&] { return controller->reloadLibrary(); });
    controller->queuePass(meeting.id, false);
    controller->releaseLaunchHold();
    settle();

    EXPECT_EQ(transfer->trackDownloads, 1);
    EXPECT_EQ(trackWasThere, true);
    EXPECT_TRUE(controller->passes().failures().empty());
    EXPECT_TRUE(sync->downloads().empty());
}

} // namespace
} // namespace corvanel::test
