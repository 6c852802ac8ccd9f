#include "CorvanelKit/Echo/LiveEchoCanceller.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Echo/CallScores.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvanel {
namespace {

constexpr std::size_t chunk = 4096;

// The pure-delay call (200 samples), fed chunk by chunk.
struct Feed : test::PureDelayCall {
    explicit Feed(std::size_t length) : PureDelayCall(length) {}
    std::vector<float> process(LiveEchoCanceller& canceller, std::size_t at, std::size_t count,
                               std::int64_t origin = 1000000) const {
        return canceller.process(std::span<const float>(microphone).subspan(at, count),
                                 std::span<const float>(system).subspan(at, count), origin + std::int64_t(at));
    }
};

double energy(const std::vector<float>& values) {
    double sum = 0;
    for (float v : values)
        sum += double(v) * v;
    return sum;
}

TEST(LiveEchoCanceller, SearchesOnceSixSecondsAreRetainedThenTracks) {
    test::LogLines log;
    const Feed feed(40 * chunk + 40 * 16000);
    LiveEchoCanceller canceller(160000);
    EXPECT_EQ(canceller.residualRatio(1000000, 1100000), INFINITY);
    std::size_t at = 0;
    // Until 96000 samples are in, nothing is searched and chunks come back as they came.
    for (; at + chunk < 96000; at += chunk) {
        const auto cleaned = feed.process(canceller, at, chunk);
        ASSERT_EQ(cleaned, std::vector<float>(feed.microphone.begin() + std::ptrdiff_t(at),
                                             feed.microphone.begin() + std::ptrdiff_t(at + chunk)));
        ASSERT_FALSE(canceller.delay());
    }
    EXPECT_EQ(canceller.residualRatio(1000000, 1000000 + std::int64_t(at)), INFINITY);
    // The chunk that brings the microphone past 96000 samples searches, finds and solves at once.
    const auto first = feed.process(canceller, at, chunk);
    at += chunk;
    ASSERT_EQ(canceller.delay(), std::optional<std::int64_t>(200));
    EXPECT_TRUE(canceller.hasFilter());
    EXPECT_LT(energy(first), 1e-3 * energy(std::vector<float>(feed.microphone.begin() + std::ptrdiff_t(at - chunk),
                                                                feed.microphone.begin() + std::ptrdiff_t(at))));
    // 200 samples are 12.5 ms, truncated; the same delay found again 30 s later logs nothing.
    for (; at + chunk <= feed.microphone.size(); at += chunk)
        feed.process(canceller, at, chunk);
    EXPECT_EQ(log.starting("live: "), std::vector<std::string>{"live: speaker echo found, delay 12 ms"});
    EXPECT_EQ(canceller.delay(), std::optional<std::int64_t>(200));
    // The retained samples stay bounded.
    EXPECT_GE(canceller.base() + LiveEchoCanceller::retained + 160000, std::int64_t(at));
    EXPECT_GT(canceller.base(), 0);

    // A steady echo and nobody in the room: no frame rises above the audible floor, so no person is heard.
    const std::int64_t end = 1000000 + std::int64_t(at);
    EXPECT_EQ(canceller.residualRatio(end - 32000, end), 0.0f);
    EXPECT_FALSE(canceller.speakerSilentAround(end - 32000, end));
    EXPECT_FALSE(canceller.microphoneHeard(end - 32000, end));
}

TEST(LiveEchoCanceller, LetsGoOfFramesAfterTwoMinutes) {
    // The far side is silent: nothing is solved, the frames just pile up and are let go.
    const std::size_t length = 6100 * 320;
    const auto microphone = test::whiteNoise(length, 3, 0.05f);
    const std::vector<float> system(length, 0.0f);
    LiveEchoCanceller canceller(160000);
    for (std::size_t at = 0; at + chunk <= length; at += chunk)
        canceller.process(std::span<const float>(microphone).subspan(at, chunk),
                          std::span<const float>(system).subspan(at, chunk), std::int64_t(at));
    EXPECT_FALSE(canceller.delay());
    // Speakers silent around a span of the last minute; a span wholly before the kept frames has none.
    EXPECT_TRUE(canceller.speakerSilentAround(1000000, 1100000));
    EXPECT_TRUE(canceller.microphoneHeard(1000000, 1100000));
    EXPECT_FALSE(canceller.microphoneHeard(0, 320 * 50));
    EXPECT_FALSE(canceller.speakerSilentAround(0, 320 * 50));
}

TEST(LiveEchoCanceller, AnotherChunkLengthIsCleanedToo) {
    const Feed feed(12 * 16000);
    LiveEchoCanceller canceller(160000);
    std::size_t at = 0;
    for (; at + chunk <= 8 * 16000; at += chunk)
        feed.process(canceller, at, chunk);
    ASSERT_TRUE(canceller.hasFilter());
    for (std::size_t count : {std::size_t(1000), std::size_t(2048), chunk}) {
        const auto cleaned = feed.process(canceller, at, count);
        ASSERT_EQ(cleaned.size(), count);
        const std::vector<float> recorded(feed.microphone.begin() + std::ptrdiff_t(at),
                                          feed.microphone.begin() + std::ptrdiff_t(at + count));
        EXPECT_LT(energy(cleaned), 1e-3 * energy(recorded)) << count;
        at += count;
    }
}

TEST(LiveEchoCanceller, CleansAGeneratedCall) {
    const auto call = test::generateCall(test::GeneratedCall::Room::linear, 36);
    LiveEchoCanceller canceller(160000);
    std::vector<float> cleaned;
    for (std::size_t at = 0; at + chunk <= call.microphone.size(); at += chunk) {
        const auto part = canceller.process(std::span<const float>(call.microphone).subspan(at, chunk),
                                            std::span<const float>(call.system).subspan(at, chunk), std::int64_t(at));
        cleaned.insert(cleaned.end(), part.begin(), part.end());
    }
    cleaned.resize(call.microphone.size(), 0.0f);
    const auto scores = test::score(call, cleaned, 10);
    std::printf("[ live ] ERLE %.1f dB, near-only SDR %.1f dB, double talk %.1f -> %.1f dB\n", scores.erle,
                scores.nearOnlySdr, scores.doubleTalkInput, scores.doubleTalkSdr);
    ASSERT_EQ(canceller.delay(), std::optional<std::int64_t>(test::GeneratedCall::delaySamples));
    EXPECT_GE(scores.erle, 15);
}

} // namespace
} // namespace corvanel
