#include "CorvanelKit/Speech/LiveCaptionPipeline.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityDetector.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvanel {
namespace {

using Event = LiveVoiceActivity::Event;
using Kind = Event::Kind;

// Scores a block by its first sample, so a test scripts the scores through the blocks it feeds.
class ScriptedNetwork : public VoiceActivityDetector::Network {
public:
    float blockProbability(std::span<const float> block, VoiceActivityNetwork::State&) const override {
        if (block.empty() || block[0] < 0)
            throw std::runtime_error("the model failed");
        return block[0];
    }
};

struct Expected {
    std::size_t block;
    Event event;
};

struct Script {
    const char* label;
    std::int64_t blockLength;
    std::vector<float> scores;
    std::vector<Expected> events;
};

std::vector<float> repeated(std::initializer_list<std::pair<float, int>> runs) {
    std::vector<float> out;
    for (const auto& [score, count] : runs)
        out.insert(out.end(), std::size_t(count), score);
    return out;
}

TEST(VoiceActivityDetector, segmentsScriptedScores) {
    const Script scripts[] = {
        {"a start needs 0.15 s above the threshold, padded by 0.1 s", 512,
         repeated({{0.9f, 4}, {0.1f, 1}, {0.9f, 5}}),
         {{9, {Kind::speechStart, 2560 - 1600}}}},
        {"a start at the first sample is not padded before it", 4096, {0.9f}, {{0, {Kind::speechStart, 0}}}},
        {"an end after 0.6 s below the end threshold, padded; a score between the thresholds keeps it coming",
         4096, {0.9f, 0.9f, 0.2f, 0.75f, 0.2f, 0.2f},
         {{0, {Kind::speechStart, 0}}, {4, {Kind::speechEnd, 8192 + 1600}}}},
        {"a score above the threshold puts the end off", 4096, {0.9f, 0.2f, 0.2f, 0.9f, 0.2f, 0.2f, 0.2f},
         {{0, {Kind::speechStart, 0}}, {6, {Kind::speechEnd, 16384 + 1600}}}},
        {"scores between the thresholds never start speech", 4096, repeated({{0.75f, 10}}), {}},
        {"a segment reaching 14 s is split at its longest pause; later pauses serve the next segment", 4096,
         repeated({{0.9f, 10}, {0.25f, 2}, {0.9f, 18}, {0.25f, 1}, {0.9f, 37}}),
         {{0, {Kind::speechStart, 0}},
          {54, {Kind::speechEnd, 40960 + 1600}},
          {55, {Kind::speechStart, 49152 - 1600}},
          {66, {Kind::speechEnd, 122880 + 1600}},
          {67, {Kind::speechStart, 126976 - 1600}}}},
        {"a segment of 14 s without a pause ends at 14 s and goes on", 4096, repeated({{0.9f, 56}}),
         {{0, {Kind::speechStart, 0}}, {54, {Kind::speechEnd, 224000}}, {55, {Kind::speechStart, 224000}}}},
        {"a 14 s segment whose longest pause is under way just ends", 4096,
         repeated({{0.9f, 53}, {0.25f, 2}, {0.9f, 1}}),
         {{0, {Kind::speechStart, 0}},
          {54, {Kind::speechEnd, 53 * 4096 + 1600}},
          {55, {Kind::speechStart, 55 * 4096 - 1600}}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.label);
        VoiceActivityDetector detector(std::make_shared<ScriptedNetwork>());
        LiveVoiceActivity::StreamState state;
        std::vector<Expected> seen;
        for (std::size_t i = 0; i < script.scores.size(); ++i) {
            const std::vector<float> block(std::size_t(script.blockLength), script.scores[i]);
            auto step = detector.process(block, std::move(state), LiveCaptionPipeline::speechSegmentation);
            state = std::move(step.state);
            if (step.event)
                seen.push_back({i, *step.event});
        }
        ASSERT_EQ(seen.size(), script.events.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].block, script.events[i].block) << "event " << i;
            EXPECT_EQ(seen[i].event, script.events[i].event) << "event " << i;
        }
        EXPECT_EQ(state.position, script.blockLength * std::int64_t(script.scores.size()));
    }
}

TEST(VoiceActivityDetector, aFailedBlockLeavesTheTrackAsItWas) {
    VoiceActivityDetector detector(std::make_shared<ScriptedNetwork>());
    auto step = detector.process(std::vector<float>(4096, 0.9f), {}, LiveCaptionPipeline::speechSegmentation);
    ASSERT_TRUE(step.event);
    const auto kept = step.state;
    EXPECT_THROW(detector.process(std::vector<float>(4096, -1.0f), step.state, LiveCaptionPipeline::speechSegmentation),
                 std::runtime_error);
    EXPECT_EQ(step.state.position, kept.position);
    // The next block carries on from where the failed one left the state.
    step = detector.process(std::vector<float>(4096, 0.1f), step.state, LiveCaptionPipeline::speechSegmentation);
    EXPECT_EQ(step.state.position, 8192);
    EXPECT_EQ(step.state.pendingEnd, 4096);
}

} // namespace
} // namespace corvanel
