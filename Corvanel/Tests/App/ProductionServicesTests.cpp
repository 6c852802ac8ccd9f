#include "Corvanel/App/ProductionServices.h"
#include "Corvanel/Sync/SyncController.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/Speech/PocketSphinxModels.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// A seam the running application leaves unbound would fail only when first used, perhaps mid-recording.
TEST(ProductionServicesTest, BindsEverySeam) {
    test::QtTestApplication application;
    test::TemporaryFolder folder;
    ManualMainQueue mainQueue;
    UserDefaults defaults(folder.path() / "defaults.json");
    MeetingStore store(folder.path() / "Library");
    const SessionServices services = ProductionServices::bind(mainQueue, defaults, store);
    EXPECT_EQ(services.mainQueue, &mainQueue);
    EXPECT_EQ(services.defaults, &defaults);
    EXPECT_TRUE(services.startsLaunchWork);
    const std::vector<std::pair<const char*, bool>> seams = {
        {"now", bool(services.now)},
        {"captureEngines", bool(services.captureEngines)},
        {"microphone", bool(services.microphone)},
        {"liveCaptions", bool(services.liveCaptions)},
        {"finalPass", bool(services.finalPass)},
        {"speechModels", bool(services.speechModels)},
        {"calendar", bool(services.calendar)},
        {"unplannedMeetingEvents", bool(services.unplannedMeetingEvents)},
        {"sync", bool(services.sync)},
        {"meetingApps", bool(services.meetingApps)},
        {"pausedVoices", bool(services.pausedVoices)},
        {"power", bool(services.power)},
        {"libraryImport", bool(services.libraryImport)},
        {"storage", bool(services.storage)},
        {"temporaryDirectory", bool(services.temporaryDirectory)},
        {"mutedMicrophone", bool(services.mutedMicrophone)},
        {"continuousNow", bool(services.continuousNow)},
        {"userFullName", bool(services.userFullName)},
        {"isSandboxed", bool(services.isSandboxed)},
        {"systemSpeech", bool(services.systemSpeech)},
        {"preferredLanguages", bool(services.preferredLanguages)},
    };
    for (const auto& [name, bound] : seams)
        EXPECT_TRUE(bound) << name << " is unbound";
    // Sync is the application's own controller, which builds nothing while no sync server is set up.
    auto* sync = dynamic_cast<SyncController*>(services.sync.get());
    ASSERT_NE(sync, nullptr);
    EXPECT_FALSE(sync->engine());
    EXPECT_EQ(sync->status(), SyncService::Status::off);
    // Storage use is measured on the disk: a library folder not made yet takes nothing.
    EXPECT_EQ(services.storage->snapshot(folder.path() / "Library", {}).meetingBytes, 0);
    // The muted microphone is left out of the store's files (with nothing muted, nothing is to do), where
    // the tests' null binding keeps it.
    EXPECT_TRUE(services.mutedMicrophone->leaveOutMutedMicrophone({}, Meeting{}, 0));
    // The library import is the store's: the active library itself is refused as a source.
    try {
        services.libraryImport->preview(store.rootDirectory());
        ADD_FAILURE() << "an import preview of the active library was made";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(),
                     "Choose a different Corvanel Library. The selected folder is already the active Library.");
    }
}

// Until the speech model grants live sessions, every recording is captioned by the system recognizer, one
// stream per track in the locale it is given.
TEST(ProductionServicesTest, LiveCaptionsComeFromTheSystemRecognizer) {
    if (!platform::PocketSphinxModels::model("en_US"))
        GTEST_SKIP() << "no en-US recognizer model (scripts/bootstrap installs pocketsphinx-en-us)";
    test::QtTestApplication application;
    test::TemporaryFolder folder;
    ManualMainQueue mainQueue;
    UserDefaults defaults(folder.path() / "defaults.json");
    MeetingStore store(folder.path() / "Library");
    const SessionServices services = ProductionServices::bind(mainQueue, defaults, store);
    EXPECT_FALSE(services.liveCaptions->beginLiveSession());
    LiveAudioQueue microphone, system;
    microphone.finish();
    system.finish();
    std::optional<LiveCaptionService::Streams> streams =
        services.liveCaptions->start({microphone.stream(), system.stream()}, {}, "en_US", nullptr);
    ASSERT_TRUE(streams && streams->microphone && streams->system);
    for (const auto& stream : {streams->microphone, streams->system}) {
        std::optional<TranscriptionEvent> first = stream->receive();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, TranscriptionEvent::Kind::ready);
        EXPECT_FALSE(stream->receive());
        EXPECT_FALSE(stream->error());
    }
}

} // namespace
} // namespace corvanel
