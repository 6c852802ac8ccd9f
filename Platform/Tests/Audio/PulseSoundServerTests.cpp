#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanel::platform {
namespace {

TEST(PulseSoundServer, ReportsTheDefaultOutputMonitorAndTheDefaultInput) {
    test::TestPulseDaemon daemon;
    PulseSoundServer server(daemon.address());

    CaptureDeviceInfo output = server.device(CaptureDevice::systemOutput);
    EXPECT_EQ(output.name, "speakers.monitor");
    EXPECT_EQ(output.format, AudioFormat::float32(48000, 2, true));
    EXPECT_EQ(output.kind, CaptureDevice::systemOutput);

    CaptureDeviceInfo input = server.device(CaptureDevice::defaultInput);
    EXPECT_EQ(input.name, "virtualmic");
    EXPECT_EQ(input.format, AudioFormat::float32(48000, 1, false));
}

TEST(PulseSoundServer, AServerThatIsNotThereIsUnavailable) {
    test::TemporaryFolderForSocket folder;
    PulseSoundServer server("unix:" + (folder.path / "nothing").string());
    try {
        server.device(CaptureDevice::defaultInput);
        FAIL() << "expected an error";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.code(), SoundServerError::Code::unavailable);
    }
}

// A capture's host times keep to its frames from the very first cycle: the server's timing snapshot from
// before any audio flowed must not place the first cycles half a second early and the later ones back in
// place, which would stretch the start of a recording over time that holds no audio.
TEST(PulseSoundServer, HostTimesKeepToTheFramesFromTheFirstCycle) {
    test::TestPulseDaemon daemon;
    PulseSoundServer server(daemon.address());
    daemon.play("speakers", 440, 0.5, 2, 6);
    for (CaptureDevice device : {CaptureDevice::systemOutput, CaptureDevice::defaultInput}) {
        struct Cycle {
            std::uint64_t delivered;
            std::uint64_t hostTime;
            double sampleTime;
            std::uint32_t frames;
        };
        std::mutex mutex;
        std::vector<Cycle> cycles;
        CaptureHandlers handlers;
        const CaptureDeviceInfo info = server.device(device);
        handlers.onCycle = [&](std::span<const CaptureBuffer> buffers, const CaptureTime& time) {
            const std::uint32_t frames = buffers[0].byteSize / (sizeof(float) * buffers[0].channelCount);
            std::lock_guard lock(mutex);
            cycles.push_back({HostTime::now(), time.hostTime, time.sampleTime.value_or(-1), frames});
        };
        auto stream = server.startCapture(info, device == CaptureDevice::systemOutput ? 480 : 4096, handlers);
        ASSERT_TRUE(test::waitUntil(test::patience, [&] {
            std::lock_guard lock(mutex);
            return !cycles.empty();
        })) << info.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        stream->stop();
        std::lock_guard lock(mutex);
        ASSERT_GT(cycles.size(), 5u) << info.name;
        const double rate = info.format.sampleRate;
        const Cycle& first = cycles.front();
        // Captured before it was delivered, and not long before.
        EXPECT_LE(first.hostTime, first.delivered) << info.name;
        EXPECT_GE(HostTime::secondsBetween(first.delivered, first.hostTime), -(first.frames / rate + 0.1)) << info.name;
        double furthest = 0;
        for (const Cycle& cycle : cycles) {
            const double byFrames = (cycle.sampleTime - first.sampleTime) / rate;
            furthest = std::max(furthest, HostTime::secondsBetween(first.hostTime, cycle.hostTime) - byFrames);
        }
        EXPECT_LT(furthest, 0.1) << info.name;
    }
}

// The capture delivers the tone with host times that follow the audio, then hears of the server's loss
// and of its return.
TEST(PulseSoundServer, CapturesWithHostTimesThatFollowTheAudioAndFollowsTheServerAway) {
    test::TestPulseDaemon daemon;
    PulseSoundServer server(daemon.address());
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SoundServer::Event> events;
    server.addListener([&](SoundServer::Event event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    });

    struct Cycle {
        std::uint64_t hostTime;
        double sampleTime;
        std::uint32_t frames;
        double peak;
    };
    std::vector<Cycle> cycles;
    std::atomic<bool> ended{false};
    std::atomic<bool> endedByLoss{false};
    CaptureHandlers handlers;
    handlers.onCycle = [&](std::span<const CaptureBuffer> buffers, const CaptureTime& time) {
        const auto* samples = static_cast<const float*>(buffers[0].data);
        const std::uint32_t frames = buffers[0].byteSize / (sizeof(float) * buffers[0].channelCount);
        double peak = 0;
        for (std::uint32_t i = 0; i < frames * buffers[0].channelCount; ++i)
            peak = std::max(peak, static_cast<double>(std::fabs(samples[i])));
        std::lock_guard lock(mutex);
        cycles.push_back({time.hostTime, time.sampleTime.value_or(-1), frames, peak});
    };
    handlers.onEnded = [&](bool serverLost) {
        endedByLoss = serverLost;
        ended = true;
    };

    daemon.play("speakers", 440, 0.5, 2, 6);
    auto stream = server.startCapture(server.device(CaptureDevice::systemOutput), 480, handlers);
    // An idle null output renders in long blocks until the capture's latency takes hold: wait for the
    // tone to flow, then watch one second of it.
    ASSERT_TRUE(test::waitUntil(test::patience, [&] {
        std::lock_guard lock(mutex);
        return !cycles.empty() && cycles.back().peak > 0.4;
    }));
    const std::uint64_t before = HostTime::now();
    {
        std::lock_guard lock(mutex);
        cycles.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    {
        std::lock_guard lock(mutex);
        // Read under the lock: a cycle delivered between reading the clock and taking the lock would
        // otherwise lie after it.
        const std::uint64_t after = HostTime::now();
        ASSERT_GT(cycles.size(), 10u);
        double framesSeen = cycles.front().sampleTime;
        const double firstSample = framesSeen;
        double loudest = 0;
        for (std::size_t i = 0; i < cycles.size(); ++i) {
            EXPECT_EQ(cycles[i].sampleTime, framesSeen);
            framesSeen += cycles[i].frames;
            loudest = std::max(loudest, cycles[i].peak);
        }
        EXPECT_NEAR(loudest, 0.5, 0.05);
        // Host times lie within the capture and advance with the frames delivered: from one cycle to the
        // next by at least the earlier cycle's length (no audio placed over earlier audio), more only by the
        // steps that keep them on the machine's clock. The test's null output renders slower than real
        // time on a loaded machine, so the steps are bounded loosely.
        EXPECT_GE(cycles.front().hostTime + HostTime::ticks(1.0), before);
        // A stamp follows the frames counted while it stays within 20 ms of the measured capture time, so
        // the last may lie that much past the clock.
        EXPECT_LE(cycles.back().hostTime, after + HostTime::ticks(0.050));
        EXPECT_GT(framesSeen - firstSample, 0.5 * 48000);
        for (std::size_t i = 1; i < cycles.size(); ++i) {
            const double step = HostTime::secondsBetween(cycles[i - 1].hostTime, cycles[i].hostTime);
            EXPECT_GE(step, cycles[i - 1].frames / 48000.0 - 0.002);
            EXPECT_LE(step, cycles[i - 1].frames / 48000.0 + 0.250);
        }
        const double span = HostTime::seconds(cycles.back().hostTime - cycles.front().hostTime);
        const double audio = (framesSeen - cycles.back().frames - firstSample) / 48000.0;
        EXPECT_GE(span, audio - 0.002);
    }

    daemon.stopPlayers();
    daemon.stop(SIGKILL);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, test::patience, [&] { return !events.empty(); }));
        EXPECT_EQ(events.front(), SoundServer::Event::lost);
    }
    EXPECT_TRUE(test::waitUntil(test::patience, [&] { return ended.load(); }));
    EXPECT_TRUE(endedByLoss);
    EXPECT_FALSE(stream->isRunning());

    daemon.start();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, test::patience, [&] { return events.size() >= 2; }));
        EXPECT_EQ(events[1], SoundServer::Event::restarted);
    }
    EXPECT_EQ(server.device(CaptureDevice::systemOutput).name, "speakers.monitor");
    stream->stop();
}

} // namespace
} // namespace corvanel::platform
