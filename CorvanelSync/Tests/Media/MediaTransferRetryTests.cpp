#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Tests/Media/MediaTransferTestSupport.h"
#include "CorvanelSync/Transport/MediaError.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

std::exception_ptr offline() {
    return std::make_exception_ptr(
        SyncConnectionError(SyncConnectionError::Code::couldNotConnect, "refused"));
}

class MediaTransferRetryTests : public ::testing::Test {
protected:
    TransferHarness h;
    LogCapture log{h.folder.path()};

    // A pass that fails with `error` at its first save.
    void failingPass(std::exception_ptr error) {
        h.media.failNextSave(std::move(error));
        h.transfer->uploadPending();
    }
};

TEST_F(MediaTransferRetryTests, NoNetworkRetriesAfterThirtyThenTwoThenTenMinutesAndThenWaitsForAChange) {
    Meeting meeting = h.addEnhancedMeeting(patternBytes(10));
    Meeting second = h.addEnhancedMeeting(patternBytes(10));
    for (int pass = 1; pass <= 3; ++pass) {
        failingPass(offline());
        h.wait.waitForCalls(static_cast<std::size_t>(pass));
    }
    failingPass(offline());
    EXPECT_EQ(h.wait.delays(), (std::vector<double>{30, 120, 600}));
    EXPECT_EQ(MediaTransferProbe::retries(*h.transfer), 3);
    EXPECT_TRUE(log.contains("sync: audio goes again in 30 s: Could not reach your sync server."));
    EXPECT_TRUE(log.contains("sync: audio goes again in 120 s: "));
    EXPECT_TRUE(log.contains("sync: audio goes again in 600 s: "));
    EXPECT_TRUE(log.contains("sync: audio waits for the next change: Could not reach your sync server."));
    // Each failure ended its pass at the first meeting: the second was never tried.
    EXPECT_FALSE(h.storedManifest(second).playback.has_value());
    EXPECT_FALSE(log.contains("sync: audio of "));

    // A complete pass starts the count again.
    h.transfer->uploadPending();
    EXPECT_TRUE(h.storedManifest(meeting).playback.has_value());
    EXPECT_EQ(MediaTransferProbe::retries(*h.transfer), 0);
    EXPECT_FALSE(MediaTransferProbe::hasScheduledRetry(*h.transfer));
    h.addEnhancedMeeting(patternBytes(10));
    failingPass(offline());
    h.wait.waitForCalls(4);
    EXPECT_EQ(h.wait.delays().back(), 30);
}

TEST_F(MediaTransferRetryTests, TheServersWaitReplacesTheTablesAndStillCounts) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        double wait;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"after 5", std::make_exception_ptr(MediaError::retryLater(5.0)), 5,
         "sync: audio goes again in 5 s: "},
        {"after 2.7", std::make_exception_ptr(MediaError::retryLater(2.7)), 2.7,
         "sync: audio goes again in 2 s: "},
        {"no wait named", std::make_exception_ptr(MediaError::retryLater(std::nullopt)), 30,
         "sync: audio goes again in 30 s: "},
        {"a refused part to retry",
         std::make_exception_ptr(MediaError::uploadFailed(SyncSendFailure::retryLater())), 30,
         "sync: audio goes again in 30 s: The upload of the audio failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferHarness one;
        LogCapture caseLog(one.folder.path());
        one.addEnhancedMeeting(patternBytes(10));
        one.media.failNextSave(c.error);
        one.transfer->uploadPending();
        one.wait.waitForCalls(1);
        EXPECT_EQ(one.wait.delays(), std::vector<double>{c.wait});
        EXPECT_TRUE(caseLog.contains(c.line)) << caseLog.text();
        EXPECT_EQ(MediaTransferProbe::retries(*one.transfer), 1);
        // The next retry takes the table's second delay.
        one.media.failNextSave(offline());
        one.transfer->uploadPending();
        one.wait.waitForCalls(2);
        EXPECT_EQ(one.wait.delays().back(), 120);
    }
}

TEST_F(MediaTransferRetryTests, AFullCloudStopsAudioUploadsWithoutARetry) {
    Meeting meeting = h.addEnhancedMeeting(patternBytes(10));
    h.server->setQuota(0);
    h.transfer->uploadPending();
    EXPECT_EQ(h.engine.waitsForSpaceNotes, 1);
    EXPECT_EQ(h.engine.currentStatus, LibrarySync::paused(LibrarySync::PauseReason::storageFull));
    EXPECT_TRUE(h.wait.delays().empty());
    EXPECT_EQ(MediaTransferProbe::retryGeneration(*h.transfer), 0u); // the pass did not complete

    // While audio waits for space, a pass ends before its first meeting.
    h.server->setQuota(std::nullopt);
    h.transfer->uploadPending();
    EXPECT_FALSE(h.storedManifest(meeting).playback.has_value());

    // Once the engine clears the flag, the first file through tells it that audio fits.
    h.engine.waitsForSpace = false;
    h.transfer->uploadPending();
    EXPECT_TRUE(h.storedManifest(meeting).playback.has_value());
    EXPECT_EQ(h.engine.fitsNotes, 1);
}

TEST_F(MediaTransferRetryTests, OtherFailuresAreLoggedAndThePassGoesOnToComplete) {
    Meeting first = h.addEnhancedMeeting(patternBytes(10));
    Meeting second = h.addEnhancedMeeting(patternBytes(10));
    h.server->inject(FakeCloudServer::Fault::failSave(RecordName::playback(*first.playbackGeneration, 1, 0),
                                                      SyncSendFailure::other("refused")));
    h.transfer->uploadPending();
    EXPECT_TRUE(
        log.contains("sync: audio of " + first.id.uuidString() + " waits: The upload of the audio failed: "));
    EXPECT_TRUE(h.storedManifest(second).playback.has_value());
    EXPECT_EQ(MediaTransferProbe::retryGeneration(*h.transfer), 1u);
    EXPECT_TRUE(h.wait.delays().empty());

    // No library key fails every meeting the same way, and the pass still completes.
    h.engine.key.reset();
    h.addEnhancedMeeting(patternBytes(10));
    h.transfer->uploadPending();
    EXPECT_EQ(MediaTransferProbe::retryGeneration(*h.transfer), 2u);
    EXPECT_TRUE(h.wait.delays().empty());
}

TEST_F(MediaTransferRetryTests, ARetryRunsAPassUnlessANewerRetryOrACompletePassCameFirst) {
    Meeting meeting = h.addEnhancedMeeting(patternBytes(10));

    // A retry that wakes in its own generation runs a pass, which uploads.
    failingPass(offline());
    h.wait.waitForCalls(1);
    h.wait.release(0);
    MediaTransferProbe::waitForRunningWorkers(*h.transfer, 0);
    EXPECT_TRUE(h.storedManifest(meeting).playback.has_value());
    EXPECT_FALSE(MediaTransferProbe::hasScheduledRetry(*h.transfer));

    // Retry 1 made stale by retry 2; retry 2 made stale by a complete pass.
    h.addEnhancedMeeting(patternBytes(10));
    failingPass(offline());
    h.wait.waitForCalls(2);
    failingPass(offline());
    h.wait.waitForCalls(3);
    h.transfer->uploadPending();
    const int reads = h.engine.statusReads;
    h.wait.release(1);
    h.wait.release(2);
    MediaTransferProbe::waitForRunningWorkers(*h.transfer, 0);
    EXPECT_EQ(h.engine.statusReads, reads);
}

TEST_F(MediaTransferRetryTests, AStopEndsThePassAfterThePartInFlightAndTeardownEndsAWaitingRetry) {
    Meeting meeting = h.addEnhancedMeeting(patternBytes(2500));
    std::stop_source stop;
    h.media.onNextSave([&] { stop.request_stop(); });
    h.transfer->uploadPending(stop.get_token());
    EXPECT_EQ(h.media.savedRecordCount(), 1);
    EXPECT_FALSE(h.storedManifest(meeting).playback.has_value());
    EXPECT_FALSE(log.contains("sync: audio of "));
    EXPECT_TRUE(std::filesystem::is_empty(h.cache()));
    EXPECT_EQ(MediaTransferProbe::retryGeneration(*h.transfer), 0u);

    // A pass started on the transfer's own thread runs the same walk.
    h.transfer->startUploadPending();
    MediaTransferProbe::waitForRunningWorkers(*h.transfer, 0);
    EXPECT_TRUE(h.storedManifest(meeting).playback.has_value());

    // A retry in its pause and a pass started on the transfer's own thread both end with it.
    h.addEnhancedMeeting(patternBytes(10));
    failingPass(offline());
    h.wait.waitForCalls(1);
    h.transfer->startUploadPending();
    h.transfer.reset();
    EXPECT_EQ(h.wait.delays().size(), 1u);
}

TEST(MediaTransferWait, TheClockWaitSleepsTheDelayAndEndsEarlyWithoutErrorWhenStopped) {
    ManualContinuousClock clock;
    auto wait = MediaTransfer::waitOn(clock);
    std::stop_source stop;
    std::thread sleeper([&] { wait(2.7, stop.get_token()); });
    clock.waitForSleepers(1);
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(2700)});
    stop.request_stop();
    sleeper.join();

    ManualContinuousClock running(true);
    MediaTransfer::waitOn(running)(30, {});
    EXPECT_EQ(running.now(), std::chrono::seconds(30));
}

} // namespace
} // namespace corvanel::test
