/*
 * Checks two steps on hand-made input: frameLevels, which turns samples into a level and a heard
 * flag per 0.1 s frame, and cutPassages, which cuts such frames into passages within a longest
 * length. The cuts are fed flags and levels written by hand, so they depend on nothing frameLevels
 * does.
 */
#include "CorvanelKit/Passes/CallPassFrames.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using CallPass::Passage;

// Samples held at one value have that value as their root mean square, so each level given is the
// level measured.
std::vector<float> frames(const std::vector<float>& levels, std::size_t frameLength = 1600) {
    std::vector<float> samples;
    for (float level : levels)
        samples.insert(samples.end(), frameLength, level);
    return samples;
}

TEST(CallPassFrameLevels, EmptyInputOrNoRateGivesAnEmptyMap) {
    const std::vector<float> samples(1600, 0.1f);
    for (const auto& [input, rate] : {std::pair{std::vector<float>{}, 16000.0}, std::pair{samples, 0.0},
                                      std::pair{samples, -1.0}}) {
        const CallPass::ActivityMap map = CallPass::frameLevels(input, rate);
        EXPECT_TRUE(map.heard.empty());
        EXPECT_TRUE(map.levels.empty());
        EXPECT_EQ(map.duration, 0.0);
    }
}

TEST(CallPassFrameLevels, LevelsAreTheRootMeanSquareOfEachFrameTheLastHoldingTheRest) {
    std::vector<float> samples(1600, 0.0f);
    for (std::size_t i = 0; i < 1600; ++i)
        samples[i] = i % 2 ? 0.3f : -0.3f;
    samples.push_back(0.5f); // a frame of one sample
    const CallPass::ActivityMap map = CallPass::frameLevels(samples, 16000);
    ASSERT_EQ(map.levels.size(), 2u);
    EXPECT_FLOAT_EQ(map.levels[0], 0.3f);
    EXPECT_FLOAT_EQ(map.levels[1], 0.5f);
    // The duration counts samples, not frames: two full frames would give 0.2 s, 1601 samples give
    // 0.1000625 s.
    EXPECT_DOUBLE_EQ(map.duration, 1601.0 / 16000);
    // 8 kHz: frames of 800 samples.
    EXPECT_EQ(CallPass::frameLevels(std::vector<float>(8000, 0.1f), 8000).levels.size(), 10u);
}

TEST(CallPassFrameLevels, ThresholdAdaptsToTheStretch) {
    // In the last row the spread runs from 0.001 to 0.2, so a tenth up it is 0.001 + 0.0199 =
    // 0.0209 and the frame at 0.02 stays unheard. The rows at 0.0006 and 0.0005 show that a level
    // has to lie above the floor, not on it.
    const struct {
        const char* name;
        std::vector<float> levels;
        std::vector<bool> heard;
    } rows[] = {
        {"equally loud speech: half its level", {0.1f, 0.1f, 0.1f}, {true, true, true}},
        {"equally loud just above the floor", {0.0006f, 0.0006f}, {true, true}},
        {"equally loud at the floor", {0.0005f, 0.0005f}, {false, false}},
        {"digital silence", {0, 0, 0}, {false, false, false}},
        {"quiet room with speech: a tenth up the spread",
         {0.001f, 0.2f, 0.001f, 0.001f, 0.02f, 0.001f, 0.001f, 0.2f, 0.001f, 0.2f},
         {false, true, false, false, false, false, false, true, false, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CallPass::frameLevels(frames(row.levels), 16000).heard, row.heard);
    }
}

TEST(CallPassCutPassages, CutsTable) {
    auto quiet = [](std::size_t n) { return std::vector<bool>(n, false); };
    auto loud = [](std::size_t n) { return std::vector<bool>(n, true); };
    auto levels = [](std::size_t n, std::vector<std::pair<std::size_t, float>> lower = {}) {
        std::vector<float> out(n, 0.3f);
        for (auto [at, level] : lower)
            out[at] = level;
        return out;
    };
    // Each run is half-open: {160, 170} quiets frames 160 to 169.
    auto withQuiet = [](std::size_t n, std::vector<std::pair<std::size_t, std::size_t>> runs) {
        std::vector<bool> out(n, true);
        for (auto [from, to] : runs)
            for (std::size_t f = from; f < to; ++f)
                out[f] = false;
        return out;
    };
    // A longest passage of 30 s is 300 frames, and the cut is looked for in their second half,
    // from frame 150 on. So the level of 0.01 at frame 100 is passed over, and a quiet run over
    // frames 100 to 179 counts from 150, its middle 165 giving 16.5 s. A longest of 0.1 s works as
    // two frames, so that each cut still moves on by one frame.
    const struct {
        const char* name;
        std::vector<bool> heard;
        std::vector<float> levels;
        double longest, duration;
        std::vector<Passage> passages;
    } rows[] = {
        {"no frames", {}, {}, 30, 10, {}},
        {"no duration", quiet(10), levels(10), 30, 0, {}},
        {"300 frames are one passage", loud(300), levels(300), 30, 30.0, {{0, 30.0}}},
        {"301 frames are two", loud(301), levels(301, {{170, 0.1f}}), 30, 30.05, {{0, 17.0}, {17.0, 30.05}}},
        {"45 s all quiet: the middle of the second half", quiet(450), levels(450), 30, 45, {{0, 22.5}, {22.5, 45}}},
        {"all heard: the first quietest frame",
         loud(400), levels(400, {{200, 0.1f}, {250, 0.1f}, {100, 0.01f}}), 30, 40, {{0, 20.0}, {20.0, 40}}},
        {"the first of the longest quiet runs",
         withQuiet(400, {{160, 170}, {200, 230}, {260, 290}}), levels(400), 30, 40, {{0, 21.5}, {21.5, 40}}},
        {"a quiet run from before the window counts from its first frame",
         withQuiet(400, {{100, 180}}), levels(400), 30, 40, {{0, 16.5}, {16.5, 40}}},
        {"100 s quiet", quiet(1000), levels(1000), 30, 100,
         {{0, 22.5}, {22.5, 45}, {45, 67.5}, {67.5, 90}, {90, 100}}},
        {"a longest under two frames: two frames are one passage", loud(2), levels(2), 0.1, 0.2, {{0, 0.2}}},
        {"a longest under two frames cuts by two", quiet(5), levels(5), 0.1, 0.5, {{0, 0.1}, {0.1, 0.2}, {0.2, 0.3}, {0.3, 0.5}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto passages = CallPass::cutPassages(row.heard, row.levels, row.longest, row.duration);
        // Stops the test before the loop could index past the end of the shorter list.
        ASSERT_EQ(passages.size(), row.passages.size());
        for (std::size_t i = 0; i < passages.size(); ++i) {
            EXPECT_NEAR(passages[i].first, row.passages[i].first, 1e-9) << i;
            EXPECT_NEAR(passages[i].second, row.passages[i].second, 1e-9) << i;
            // The shared bound has to be the very same number, so this compares exactly where the
            // checks above allow 1e-9.
            if (i > 0) {
                EXPECT_EQ(passages[i].first, passages[i - 1].second) << "passages follow without gap";
            }
        }
    }
}

} // namespace
} // namespace corvanel
