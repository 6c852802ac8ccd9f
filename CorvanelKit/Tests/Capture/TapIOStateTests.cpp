#include "CorvanelKit/Capture/TapIOState.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/Audio/HostTime.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using platform::AudioFormat;
using platform::CaptureBuffer;
using platform::HostTime;
using platform::PcmBuffer;

constexpr std::uint64_t start = 1'000'000'000'000ull;
constexpr double tapRate = 48000;

std::uint64_t tapHostTime(double seconds) { return start + HostTime::ticks(seconds); }

// The tap's IO path driven by hand: a stereo, non-interleaved wrap format fed with interleaved stereo
// cycles (left 0.25, right -0.5), as the sound server delivers them.
class TapIOStateTest : public ::testing::Test {
protected:
    struct Chunk {
        std::shared_ptr<PcmBuffer> buffer;
        std::uint64_t hostTime;
    };

    void SetUp() override {
        state.setFormat(AudioFormat::float32(tapRate, 2, false));
        state.resetForStart();
        connect();
    }

    void connect() {
        state.setCallbacks([this](std::shared_ptr<PcmBuffer> buffer, std::uint64_t host) { chunks.push_back({buffer, host}); },
                           [this](const std::string& message) { failures.push_back(message); },
                           [this](const std::string& message) { restarts.push_back(message); });
    }

    void cycle(std::uint32_t frames, std::uint64_t hostTime) {
        std::vector<float> samples(frames * 2);
        for (std::uint32_t i = 0; i < frames; ++i) {
            samples[2 * i] = 0.25f;
            samples[2 * i + 1] = -0.5f;
        }
        CaptureBuffer buffer{2, samples.data(), static_cast<std::uint32_t>(samples.size() * sizeof(float))};
        state.receive(std::span<const CaptureBuffer>(&buffer, 1), {hostTime, std::nullopt});
    }

    void emptyCycle(std::uint64_t hostTime) { state.receive({}, {hostTime, std::nullopt}); }

    // A restart as the tap does it: a new device for the same recording.
    void restart(TapRecovery::Cause cause) {
        state.setRestartCause(std::move(cause));
        state.resetForDevice();
        connect();
    }

    test::LogLines log;
    TapIOState state;
    std::vector<Chunk> chunks;
    std::vector<std::string> failures;
    std::vector<std::string> restarts;
};

TEST_F(TapIOStateTest, GathersSmallCyclesIntoBatchesInTheWrapFormat) {
    for (int i = 0; i < 10; ++i)
        cycle(480, tapHostTime(i * 0.010));
    // Nine cycles make 4320 frames, the first batch of at least 4096; the tenth waits for more.
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].hostTime, tapHostTime(0));
    EXPECT_EQ(chunks[0].buffer->frameLength(), 4320u);
    EXPECT_EQ(chunks[0].buffer->format(), AudioFormat::float32(tapRate, 2, false));
    EXPECT_FLOAT_EQ(chunks[0].buffer->channelData(0)[4319], 0.25f);
    EXPECT_FLOAT_EQ(chunks[0].buffer->channelData(1)[0], -0.5f);

    // Stopping loses no frames: the partial batch comes out.
    TapIOState::Finished finished = state.finish();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].hostTime, tapHostTime(0.090));
    EXPECT_EQ(chunks[1].buffer->frameLength(), 480u);
    EXPECT_EQ(finished.callbacks, 10);
    EXPECT_EQ(finished.delivered, 10);
    EXPECT_EQ(finished.handed, 2);
    EXPECT_EQ(finished.skipSummary, "never");
    EXPECT_FALSE(state.finish().onChunk);
}

TEST_F(TapIOStateTest, ABufferMoreThanTwoMillisecondsOffTheBatchStartsANewOne) {
    struct Row {
        const char* name;
        double offset;
        std::size_t chunks;
    };
    for (const Row& row : {Row{"3 ms late", 0.003, 2}, Row{"3 ms early", -0.003, 2}, Row{"1 ms late", 0.001, 1},
                           Row{"1 ms early", -0.001, 1}}) {
        SCOPED_TRACE(row.name);
        chunks.clear();
        state.resetForStart();
        connect();
        cycle(480, tapHostTime(0));
        cycle(480, tapHostTime(0.010 + row.offset));
        state.finish();
        EXPECT_EQ(chunks.size(), row.chunks);
    }
}

TEST_F(TapIOStateTest, AnEmptyCycleAfterFramesRestartsOnceThenReachesTheOwner) {
    emptyCycle(tapHostTime(0));
    emptyCycle(tapHostTime(0.01));
    EXPECT_EQ(state.zeroFrames(), 2);
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(failures.empty());

    cycle(480, tapHostTime(0.02));
    emptyCycle(tapHostTime(0.03));
    // The pending frames come out before the report.
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(restarts, std::vector<std::string>{TapIOState::stoppedDelivering});
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(state.recovery().failureRestartsLeft, 0);
    EXPECT_EQ(log.starting("tap: The sound server stopped").size(), 1u);
    // Once reported, the device is silent.
    cycle(480, tapHostTime(0.04));
    EXPECT_EQ(state.delivered(), 1);

    restart(TapRecovery::Cause::failure(TapIOState::stoppedDelivering));
    cycle(480, tapHostTime(0.05));
    emptyCycle(tapHostTime(0.06));
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_EQ(failures, std::vector<std::string>{TapIOState::stoppedDelivering});
}

TEST_F(TapIOStateTest, TheTimeAwayAfterARestartIsSilenceUpToTenSeconds) {
    struct Row {
        const char* name;
        TapRecovery::Cause cause;
        double away;
        std::uint32_t silentFrames; // 0: the track ends
        std::vector<std::string> failures;
        const char* logged;
    };
    const std::vector<Row> rows = {
        {"back after 1.5 s", TapRecovery::Cause::failure("broke"), 1.5, 72000, {}, "tap: 1.50 s while it started again, kept as silence"},
        {"back after 12 s from a failure", TapRecovery::Cause::failure("broke"), 12, 0, {"broke"},
         "tap: back 12.0 s after its last frame — too long to fill with silence"},
        {"back after 12 s from a server restart", TapRecovery::Cause::serviceRestarted(), 12, 0,
         {TapIOState::serverBackTooLate},
         "tap: back 12.0 s after its last frame — too long to fill with silence; the system track ends there"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chunks.clear();
        failures.clear();
        state.resetForStart();
        connect();
        cycle(4096, tapHostTime(0));
        ASSERT_EQ(chunks.size(), 1u);
        const std::uint64_t lastEnd = *state.lastEnd();

        restart(row.cause);
        cycle(4096, lastEnd + HostTime::ticks(row.away));
        EXPECT_EQ(failures, row.failures);
        std::vector<std::string> lines = log.messages();
        EXPECT_NE(std::find(lines.begin(), lines.end(), row.logged), lines.end());
        if (row.silentFrames == 0) {
            EXPECT_TRUE(state.hasEnded());
            EXPECT_EQ(chunks.size(), 1u);
            cycle(4096, lastEnd + HostTime::ticks(row.away + 0.1));
            EXPECT_EQ(chunks.size(), 1u);
        } else {
            ASSERT_EQ(chunks.size(), 3u);
            EXPECT_EQ(chunks[1].hostTime, lastEnd);
            EXPECT_EQ(chunks[1].buffer->frameLength(), row.silentFrames);
            EXPECT_FLOAT_EQ(chunks[1].buffer->channelData(1)[row.silentFrames - 1], 0.0f);
            EXPECT_EQ(chunks[2].hostTime, lastEnd + HostTime::ticks(row.away));
        }
    }
}

TEST_F(TapIOStateTest, LayoutChangesAreFollowedAndTheFirstEightLogged) {
    std::vector<float> left(480, 0.1f);
    std::vector<float> right(480, 0.2f);
    CaptureBuffer split[2] = {{1, left.data(), 480 * sizeof(float)}, {1, right.data(), 480 * sizeof(float)}};
    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0)
            cycle(480, tapHostTime(i * 0.010));
        else
            state.receive(std::span<const CaptureBuffer>(split, 2), {tapHostTime(i * 0.010), std::nullopt});
    }
    EXPECT_EQ(state.layoutChanges(), 8);
    EXPECT_EQ(log.starting("tap: layout ").size(), 8u);
    EXPECT_EQ(log.starting("tap: layout 1 @cb#1: [2ch/3840B] → 2ch interleaved=true").size(), 1u);
    EXPECT_EQ(log.starting("tap: layout 2 @cb#2: [1ch/1920B+1ch/1920B] → 2ch interleaved=false").size(), 1u);
    state.finish();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_FLOAT_EQ(chunks[0].buffer->channelData(1)[480], 0.2f);
    EXPECT_FLOAT_EQ(chunks[0].buffer->channelData(1)[0], -0.5f);
}

TEST_F(TapIOStateTest, BlocksThatCannotBeReadAreAnUnsupportedLayout) {
    std::vector<float> a(960, 0.1f);
    std::vector<float> b(960, 0.2f);
    // Two blocks of two channels each: neither interleaved stereo nor one channel per block.
    CaptureBuffer blocks[2] = {{2, a.data(), 960 * sizeof(float)}, {2, b.data(), 960 * sizeof(float)}};
    state.receive(std::span<const CaptureBuffer>(blocks, 2), {tapHostTime(0), std::nullopt});
    EXPECT_EQ(state.wrapFailures(), 1);
    EXPECT_EQ(restarts, std::vector<std::string>{TapIOState::unsupportedLayout});
    EXPECT_EQ(log.starting("tap: wrap failed #1 buffers=2 bytes=3840").size(), 1u);
}

TEST(SampleClockSkips, CountsJumpsOfTheSampleClock) {
    struct Row {
        const char* name;
        std::vector<std::optional<double>> times;
        std::string summary;
    };
    const std::vector<Row> rows = {
        {"continuous", {0.0, 512.0, 1024.0}, "never"},
        {"one jump", {0.0, 512.0, 1024.0, 2048.0}, "1 times, the largest 10.7 ms"},
        {"half a sample is no skip", {0.0, 512.5}, "never"},
        {"an invalid time breaks the chain", {0.0, std::nullopt, 4096.0}, "never"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SampleClockSkips skips;
        for (auto time : row.times)
            skips.note(time, 512, 48000);
        EXPECT_EQ(skips.summary(), row.summary);
    }
}

} // namespace
} // namespace corvanel
