/*
 * Drives a system-audio tap through a fake sound server and watches captures, log lines and the
 * owner's callbacks. The test feeds cycles and server events by hand, then waits for the tap to
 * react on its own queues. Together the cases pin down the restart policy: one restart after a
 * delivery failure, restarts for a returning server or vanished device that do not use it up, and
 * an error to the owner when the tap cannot go on. Starting and stopping are also checked for
 * repeated calls and for what a failed start leaves behind.
 */
#include "CorvanelKit/Capture/SystemAudioTap.h"
#include "CorvanelKit/Tests/Capture/FakeSoundServer.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"

#include <gtest/gtest.h>

#include <atomic>

namespace corvanel {
namespace {

using platform::AudioFormat;
using platform::HostTime;
using platform::PcmBuffer;
using platform::SoundServer;
using platform::SoundServerError;
using test::waitUntil;

// The tap's control side over a fake server: the test plays the server's thread, the tap runs its own
// two queues, so every expectation waits for the tap to catch up.
class SystemAudioTapTest : public ::testing::Test {
protected:
    // The callbacks run on the tap's side, not the test's thread, so both take the mutex before
    // touching the counters.
    void start() {
        tap.start([this](std::shared_ptr<PcmBuffer> buffer, std::uint64_t) {
                      std::lock_guard lock(mutex);
                      frames += buffer->frameLength();
                  },
                  [this](const std::string& message) {
                      std::lock_guard lock(mutex);
                      failures.push_back(message);
                  });
    }

    // One cycle of 4096 stereo frames on the latest capture, following the previous one.
    void deliver() {
        server->cycle(std::vector<float>(4096 * 2, 0.1f), 2, host);
        // Moves the host time on by the length of the cycle, 4096 / 48000 or about 85 ms, so the
        // next cycle follows without a gap.
        host += HostTime::ticks(4096 / 48000.0);
    }
    // A cycle without samples is what the tap treats as a delivery failure. The host time is left
    // where it was.
    void deliverNothing() { server->cycle({}, 2, host); }

    // Returns a copy, so callers can compare it after the lock is released.
    std::vector<std::string> failuresSeen() {
        std::lock_guard lock(mutex);
        return failures;
    }
    bool logged(const std::string& prefix) { return !log.starting(prefix).empty(); }

    test::LogLines log;
    std::shared_ptr<test::FakeSoundServer> server = std::make_shared<test::FakeSoundServer>();
    std::mutex mutex;
    long frames = 0;
    std::vector<std::string> failures;
    std::uint64_t host = 5'000'000'000'000ull;
    // Declared last and so destroyed first, while the mutex, counters and server that its
    // callbacks use still exist.
    SystemAudioTap tap{server};
};

TEST_F(SystemAudioTapTest, StartsOnTheOutputMonitorInANonInterleavedWrapFormat) {
    start();
    EXPECT_EQ(server->captureCount(), 1u);
    EXPECT_EQ(server->latest()->device.name, "speakers.monitor");
    EXPECT_EQ(tap.format(), AudioFormat::float32(48000, 2, false));
    EXPECT_TRUE(logged("tap: formats tap=48000.0Hz/2ch wrap=48000.0Hz/2ch interleaved=false"));
    EXPECT_TRUE(logged("tap: device started "));

    // A second start keeps the first tap and its callbacks.
    std::atomic<int> seconds{0};
    tap.start([&](std::shared_ptr<PcmBuffer>, std::uint64_t) { ++seconds; }, [](const std::string&) {});
    EXPECT_EQ(server->captureCount(), 1u);
    deliver();
    // Waits for the frames to arrive before stopping, so that the cycle is included in the totals
    // logged at the stop.
    ASSERT_TRUE(waitUntil(test::patience, [&] {
        std::lock_guard lock(mutex);
        return frames == 4096;
    }));
    // The second start's callback was ignored: the frames reached the first one.
    EXPECT_EQ(seconds, 0);
    tap.stop();
    EXPECT_TRUE(logged("tap: stopped — callbacks=1 delivered=1 chunks=1 wrapFailures=0 zeroFrames=0; its sample "
                       "clock skipped never"));
}

TEST_F(SystemAudioTapTest, AnIOFailureRestartsOnceAndTheSecondReachesTheOwner) {
    start();
    deliver();
    deliverNothing();
    ASSERT_TRUE(waitUntil(test::patience, [&] { return logged("tap: started again "); }));
    EXPECT_EQ(server->captureCount(), 2u);
    // One snapshot is searched by every call below, so the returned iterators belong to the same
    // vector and can be compared. A line that is missing gives end(), which is less than nothing
    // and fails the comparison when it stands on the left.
    const std::vector<std::string> lines = log.messages();
    auto position = [&](const std::string& prefix) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_LT(position("tap: The sound server stopped delivering continuous system-audio frames. Starting it again."),
              position("tap: stopped — callbacks=2 delivered=1 chunks=1"));
    // The old capture must be stopped, with its totals logged, before the new one reports that it
    // started.
    EXPECT_LT(position("tap: stopped — "), position("tap: started again "));
    EXPECT_TRUE(failuresSeen().empty());

    deliver();
    deliverNothing();
    // Frames flowed again between the two failures, but that does not renew the single restart:
    // the second failure goes to the owner and the capture count stays at 2.
    ASSERT_TRUE(waitUntil(test::patience, [&] { return !failuresSeen().empty(); }));
    EXPECT_EQ(failuresSeen(), std::vector<std::string>{TapIOState::stoppedDelivering});
    EXPECT_EQ(server->captureCount(), 2u);
}

TEST_F(SystemAudioTapTest, ServerRestartsAndVanishedDevicesAreFollowedWithoutUsingTheRestart) {
    start();
    deliver();
    server->send(SoundServer::Event::restarted);
    // The capture count is polled because the restart happens on the tap's own queue after send()
    // is called.
    ASSERT_TRUE(waitUntil(test::patience, [&] { return server->captureCount() == 2; }));
    EXPECT_TRUE(logged("tap: the sound server restarted; starting the tap again"));

    server->latest()->handlers.onEnded(false);
    ASSERT_TRUE(waitUntil(test::patience, [&] { return server->captureCount() == 3; }));
    EXPECT_TRUE(logged("tap: the output device went away; starting the tap again"));

    // The failure restart is still there.
    ASSERT_TRUE(waitUntil(test::patience, [&] { return logged("tap: started again ") && log.starting("tap: started again ").size() == 2; }));
    deliver();
    deliverNothing();
    // The fourth capture shows that the two earlier restarts were not charged to the failure
    // allowance; otherwise the owner would have been told instead.
    ASSERT_TRUE(waitUntil(test::patience, [&] { return server->captureCount() == 4; }));
    EXPECT_TRUE(failuresSeen().empty());
}

TEST_F(SystemAudioTapTest, ADeviceThatComesBackInAnotherFormatEndsTheTrackAndTellsTheOwner) {
    struct Row {
        const char* name;
        bool byFailure;
        std::string told;
    };
    for (const Row& row : {Row{"after a failure", true, TapIOState::stoppedDelivering},
                           Row{"after a server restart", false, TapIOState::serverGone}}) {
        SCOPED_TRACE(row.name);
        auto fake = std::make_shared<test::FakeSoundServer>();
        // Points the fixture's deliver() and deliverNothing() at this row's server. The fixture's
        // own tap is never started here and keeps the server it was built with.
        server = fake;
        SystemAudioTap other(fake);
        std::vector<std::string> told;
        std::mutex toldMutex;
        other.start([](std::shared_ptr<PcmBuffer>, std::uint64_t) {},
                    [&](const std::string& message) {
                        std::lock_guard lock(toldMutex);
                        told.push_back(message);
                    });
        // Changed after the start, so the track is already fixed at 48,000 Hz and only the restart
        // meets the new rate.
        fake->output.format = AudioFormat::float32(44100, 2, true);
        if (row.byFailure) {
            deliver();
            deliverNothing();
        } else {
            fake->send(SoundServer::Event::restarted);
        }
        ASSERT_TRUE(waitUntil(test::patience, [&] {
            std::lock_guard lock(toldMutex);
            return !told.empty();
        }));
        // The owner hears the cause of the restart, not the format mismatch, which goes to the log
        // only.
        EXPECT_EQ(told, std::vector<std::string>{row.told});
        EXPECT_TRUE(logged("tap: came back at 44100.0Hz/2ch, not the track's 48000.0Hz/2ch"));
        EXPECT_TRUE(logged("tap: couldn't start again — Could not read the system audio format."));
        // The format is refused before another capture is opened, so the count stays at the
        // original one.
        EXPECT_EQ(fake->captureCount(), 1u);
    }
}

TEST_F(SystemAudioTapTest, AStartThatFailsThrowsItsErrorAndLeavesNothingBehind) {
    struct Row {
        const char* name;
        bool atDevice;
        SoundServerError error;
        SystemAudioTap::TapError::Code code;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"refused", true, SoundServerError(SoundServerError::Code::accessDenied, "pa_context_connect", 1, "access"),
         SystemAudioTap::TapError::Code::permissionDenied,
         "System audio recording permission was denied. Allow Corvanel to record audio in Settings → Sound, then try again."},
        // No output to listen to is the server's own error, passed on for the start road to word.
        {"no output", true, SoundServerError(SoundServerError::Code::noDevice, "pa_context_get_server_info", 5, "none"),
         SystemAudioTap::TapError::Code::osStatus, ""},
        {"stream refused", false,
         SoundServerError(SoundServerError::Code::failed, "pa_stream_connect_record", 7, "bad"),
         SystemAudioTap::TapError::Code::osStatus, "Sound server error during pa_stream_connect_record: 7"},
    };
    // The same server and tap serve all rows, so each failed start must leave the tap able to
    // start again, and each queued error must be used up by its own row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (row.atDevice ? server->deviceErrors : server->startErrors).push_back(row.error);
        try {
            start();
            FAIL() << "expected an error";
        } catch (const SystemAudioTap::TapError& error) {
            EXPECT_EQ(error.code(), row.code);
            EXPECT_EQ(error.message(), row.message);
        } catch (const SoundServerError& error) {
            // An empty message marks the row whose server error should arrive unwrapped. That
            // row's TapError code is a filler that is never compared.
            EXPECT_TRUE(row.message.empty()) << error.what();
            EXPECT_EQ(error.code(), row.error.code());
        }
        // Neither the event listener nor a capture may outlive the failed start, whichever step it
        // failed at.
        EXPECT_EQ(server->listenerCount(), 0u);
        EXPECT_EQ(server->captureCount(), 0u);
    }
    // A later start works.
    start();
    EXPECT_EQ(server->captureCount(), 1u);
}

TEST_F(SystemAudioTapTest, StopWithoutAStartDoesNothing) {
    tap.stop();
    tap.stop();
    // A stop with nothing running does not even log, so the stopped line can be counted below: two
    // stops after one start give exactly one.
    EXPECT_TRUE(log.starting("tap:").empty());
    start();
    tap.stop();
    tap.stop();
    EXPECT_EQ(log.starting("tap: stopped").size(), 1u);
    EXPECT_EQ(server->listenerCount(), 0u);
    EXPECT_EQ(server->liveCaptures(), 0u);
}

} // namespace
} // namespace corvanel
