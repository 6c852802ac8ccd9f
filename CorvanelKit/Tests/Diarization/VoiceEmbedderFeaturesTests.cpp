/*
 * Checks VoiceEmbedder's feature step against reference arrays read from a safetensors file, then
 * its edge cases without one. Signals go through features(), which returns a frame count and one
 * flat array with the frames of a band side by side. Each band is centred on its own mean, which
 * the silence and zero-mean tests rely on. Array sizes are asserted before values are compared or
 * indexed.
 */
#include "CorvanelKit/Diarization/VoiceEmbedder.h"

#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace corvanel {
namespace {

// Returns the largest gap between elements at the same place, or 0 for empty input. It walks a's
// length, so b must be at least as long; callers assert equal sizes first.
float largestDifference(std::span<const float> a, std::span<const float> b) {
    float largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

TEST(VoiceEmbedderFeatures, MatchNumpyOnEachSignal) {
    const auto file = SafetensorsFile::open(test::numpyOutput("voice_features", "Diarization"));
    for (const char* name : {"tone", "noise", "loud"}) {
        SCOPED_TRACE(name);
        const Tensor samples = file.tensor(std::string(name) + ".samples");
        const Tensor expected = file.tensor(std::string(name) + ".features");
        const auto features = VoiceEmbedder::features(samples.values());
        // The expected tensor has bands as its first dimension and frames as its second.
        ASSERT_EQ(features.frames, std::size_t(expected.dim(1)));
        ASSERT_EQ(features.values.size(), expected.size());
        EXPECT_LT(largestDifference(features.values, expected.values()), 1e-4f);
    }
}

TEST(VoiceEmbedderFeatures, FilterbankMatchesNumpy) {
    const auto file = SafetensorsFile::open(test::numpyOutput("voice_features", "Diarization"));
    const Tensor expected = file.tensor("filterbank");
    const auto& bank = VoiceEmbedder::melFilterbank();
    ASSERT_EQ(bank.size(), expected.size());
    EXPECT_LT(largestDifference(bank, expected.values()), 1e-6f);
    // The bank is stored bin by bin, so its first melBands entries are the weights of bin 0 in
    // each band.
    for (std::size_t k = 0; k < VoiceEmbedder::melBands; ++k)
        EXPECT_EQ(bank[k], 0.0f) << "bin 0 carries weight in band " << k;
}

TEST(VoiceEmbedderFeatures, FrameCountFollowsPieceLength) {
    struct Case {
        std::size_t samples, frames;
    };
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    // From 240 samples on, the count is (samples − 240) / 160 + 1, rounded down: 5199 gives 30 + 1
    // = 31, and 5200 gives 31 + 1 = 32. Anything shorter has no frame and an empty value array.
    for (const Case& c : {Case{0, 0}, Case{239, 0}, Case{240, 1}, Case{399, 1}, Case{400, 2}, Case{5199, 31},
                          Case{5200, 32}, Case{5520, 34}, Case{160000, 999}}) {
        SCOPED_TRACE(c.samples);
        std::vector<float> samples(c.samples);
        for (float& x : samples)
            x = normal(random);
        const auto features = VoiceEmbedder::features(samples);
        EXPECT_EQ(features.frames, c.frames);
        EXPECT_EQ(features.values.size(), c.frames * VoiceEmbedder::melBands);
    }
}

TEST(VoiceEmbedderFeatures, SilenceNormalisesToZeroFeatures) {
    // Every frame of a constant signal is alike, so each value equals its band's mean and
    // subtracting that mean leaves zero.
    const std::vector<float> constant(5200, 0.25f);
    const auto features = VoiceEmbedder::features(constant);
    ASSERT_EQ(features.frames, 32u);
    for (float value : features.values) {
        ASSERT_TRUE(std::isfinite(value));
        EXPECT_NEAR(value, 0.0f, 1e-6f);
    }
}

TEST(VoiceEmbedderFeatures, EveryBandHasZeroMeanOverAllFrames) {
    // 5520 samples give 34 frames, of which the network sees 32: the means still cover all 34.
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> samples(5520);
    for (float& x : samples)
        x = normal(random);
    const auto features = VoiceEmbedder::features(samples);
    ASSERT_EQ(features.frames, 34u);
    for (std::size_t band = 0; band < VoiceEmbedder::melBands; ++band) {
        // Summed in double so that rounding in the total stays well below the tolerance.
        double total = 0;
        for (std::size_t j = 0; j < features.frames; ++j)
            total += features.values[band * features.frames + j];
        EXPECT_NEAR(total / 34.0, 0.0, 1e-5) << "band " << band;
    }
}

} // namespace
} // namespace corvanel
