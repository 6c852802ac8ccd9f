#include "CorvanelKit/Speech/QwenMelFrontEnd.h"

#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

float largestDifference(std::span<const float> a, std::span<const float> b) {
    float largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

TEST(QwenMelFrontEnd, MatchesNumpyOnEachSignal) {
    const auto file = SafetensorsFile::open(test::numpyOutput("qwen_mel", "Speech"));
    const QwenMelFrontEnd frontEnd;
    ThreadPool pool(3);
    for (const char* name : {"tone", "noise", "silence", "impulse", "short", "single"}) {
        SCOPED_TRACE(name);
        const Tensor samples = file.tensor(std::string(name) + ".samples");
        const Tensor expected = file.tensor(std::string(name) + ".mel");
        const Tensor mel = frontEnd.logMel(samples.values(), pool);
        ASSERT_EQ(mel.shape(), expected.shape());
        EXPECT_EQ(mel.dim(1), QwenMelFrontEnd::frameCount(samples.size()));
        EXPECT_LT(largestDifference(mel.values(), expected.values()), 1e-4f);
    }
}

TEST(QwenMelFrontEnd, FiltersAreSlaneyBands) {
    const auto file = SafetensorsFile::open(test::numpyOutput("qwen_mel", "Speech"));
    const Tensor expected = file.tensor("filters");
    const QwenMelFrontEnd frontEnd;
    ASSERT_EQ(frontEnd.filters().shape(), expected.shape());
    float largest = 0;
    for (float value : expected.values())
        largest = std::max(largest, value);
    EXPECT_LT(largestDifference(frontEnd.filters().values(), expected.values()), 1e-6f * largest);
}

TEST(QwenMelFrontEnd, OneThreadGivesTheSameFeatures) {
    const auto file = SafetensorsFile::open(test::numpyOutput("qwen_mel", "Speech"));
    const Tensor samples = file.tensor("noise.samples");
    const QwenMelFrontEnd frontEnd;
    ThreadPool one(1), several(4);
    const Tensor a = frontEnd.logMel(samples.values(), one);
    const Tensor b = frontEnd.logMel(samples.values(), several);
    EXPECT_EQ(std::vector<float>(a.values().begin(), a.values().end()),
              std::vector<float>(b.values().begin(), b.values().end()));
}

} // namespace
} // namespace corvanel
