#include "Corvanel/App/ProductionServices.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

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
    // Storage use is measured on the disk: a library folder not made yet takes nothing.
    EXPECT_EQ(services.storage->snapshot(folder.path() / "Library", {}).meetingBytes, 0);
    // The muted microphone is left out of the store's files (with nothing muted, nothing is to do), where
    // the tests' null binding keeps it.
    EXPECT_TRUE(services.mutedMicrophone->leaveOutMutedMicrophone({}, Meeting{}, 0));
    // The subsystems not built yet refuse with what the user reads.
    try {
        services.libraryImport->preview(folder.path());
        ADD_FAILURE() << "an import preview was made";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Importing a library isn’t available in this build of Corvanel yet.");
    }
}

} // namespace
} // namespace corvanel
