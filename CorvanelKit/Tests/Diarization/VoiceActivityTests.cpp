#include "CorvanelKit/Diarization/VoiceActivity.h"
#include "CorvanelKit/Diarization/VoiceActivityBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace corvanel {
namespace {

using Frames = VoiceActivityBuilder::Frames;
const std::vector<SpeakerID> twoVoices = {SpeakerID::cluster(1), SpeakerID::cluster(2)};

// `rows` rows of `voices` columns, each voice at `value` in the rows [from, to) and 0 elsewhere.
struct Column {
    float value;
    int from, to;
};
Frames window(int rows, const std::vector<Column>& columns) {
    Frames frames(std::size_t(rows), std::vector<float>(columns.size(), 0.0f));
    for (std::size_t v = 0; v < columns.size(); ++v)
        for (int r = std::max(0, columns[v].from); r < std::min(rows, columns[v].to); ++r)
            frames[std::size_t(r)][v] = columns[v].value;
    return frames;
}

// Answers with `speaker` for every voice and counts the calls.
struct Identifier {
    std::optional<int> speaker = 0;
    std::vector<int> calls;
    VoiceActivityBuilder::Identify function() {
        return [this](int voice) {
            calls.push_back(voice);
            return speaker;
        };
    }
};

TEST(VoiceActivityBuilder, WeighsTheRowsOfAWindowAndKeepsStrangersApart) {
    VoiceActivityBuilder builder(twoVoices, 30, 10, 5, 40);
    ASSERT_EQ(builder.weights.size(), 30u);
    EXPECT_FLOAT_EQ(builder.weights[0], 0.08f);
    EXPECT_FLOAT_EQ(builder.weights[29], 0.08f);
    EXPECT_EQ(builder.weights[0], 0.54f - 0.46f * std::cos(0.0f));
    EXPECT_EQ(builder.weights[7], 0.54f - 0.46f * std::cos(6.283185f * 7.0f / 29.0f));
    EXPECT_EQ(VoiceActivityBuilder(twoVoices, 1, 1, 0, 1).weights, std::vector<float>{0.54f - 0.46f});

    // Voices 0 and 2 are speaker 1 (the larger of them counts), voice 1 is a stranger with 11 rows, voice 3
    // has 10 rows and is a stranger without being identified; only the first 25 rows hold audio.
    const Frames frames = window(30, {{0.7f, 0, 30}, {0.6f, 0, 11}, {0.9f, 19, 30}, {0.8f, 0, 10}});
    std::vector<int> asked;
    builder.add(frames, 15, 25, [&](int voice) -> std::optional<int> {
        asked.push_back(voice);
        return voice == 1 ? std::nullopt : std::optional<int>(1);
    });
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(builder.heard, 3);
    for (int m = 0; m < 40; ++m) {
        SCOPED_TRACE(m);
        const int j = m - 10; // the window's row at lane frame m
        const bool covered = j >= 0 && j < 25;
        const float w = covered ? builder.weights[std::size_t(j)] : 0.0f;
        EXPECT_EQ(builder.coverage[std::size_t(m)], w);
        EXPECT_EQ(builder.sums[std::size_t(m) * 2], 0.0f);
        EXPECT_EQ(builder.sums[std::size_t(m) * 2 + 1], covered ? (j >= 19 ? 0.9f : 0.7f) * w : 0.0f);
        const float stranger = j < 0 ? 0.0f : j < 10 ? 0.8f : j < 11 ? 0.6f : 0.0f;
        EXPECT_EQ(builder.strangers[std::size_t(m)], covered ? w * stranger : 0.0f);
    }
}

TEST(VoiceActivityBuilder, ActiveMeansAboveHalfInMoreThanTenRows) {
    struct Case {
        const char* name;
        Column column;
        bool identified;
    };
    for (const Case& c : {
             Case{"10 rows", {0.9f, 0, 10}, false},
             Case{"11 rows", {0.9f, 0, 11}, true},
             Case{"11 rows at exactly 0.5", {0.5f, 0, 11}, false},
             Case{"11 rows just above 0.5", {0.5001f, 0, 11}, true},
         }) {
        SCOPED_TRACE(c.name);
        VoiceActivityBuilder builder(twoVoices, 20, 5, 0, 20);
        Identifier identifier;
        builder.add(window(20, {c.column}), 0, 20, identifier.function());
        EXPECT_EQ(identifier.calls.size(), c.identified ? 1u : 0u);
        EXPECT_EQ(builder.sums[0] > 0, c.identified);
        EXPECT_EQ(builder.strangers[0] > 0, !c.identified);
    }
}

TEST(VoiceActivityBuilder, CarriesAVoiceThatClearlyContinuesAtMostFiveTimes) {
    // Similarity both / √(a·b) with a = b: the current voice active in [0, a), the previous one in the
    // overlap's [a − both, 2a − both).
    struct Case {
        const char* name;
        int a, both;
        bool carried;
    };
    for (const Case& c : {Case{"0.95 carries", 20, 19, true}, Case{"0.9499 does not", 10000, 9499, false}}) {
        SCOPED_TRACE(c.name);
        const int step = 5, overlap = 2 * c.a - c.both, rows = overlap + step;
        VoiceActivityBuilder builder(twoVoices, rows, step, 0, rows + step);
        Identifier identifier;
        builder.add(window(rows, {{0.9f, step + c.a - c.both, step + 2 * c.a - c.both}}), 0, rows,
                    identifier.function());
        builder.add(window(rows, {{0.9f, 0, c.a}}), step, rows, identifier.function());
        EXPECT_EQ(builder.carried, c.carried ? 1 : 0);
        EXPECT_EQ(builder.heard, c.carried ? 1 : 2);
        ASSERT_TRUE(builder.previous);
        EXPECT_EQ(builder.previous->carried, std::vector<int>{c.carried ? 1 : 0});
    }

    // Perfect overlaps: identified in window 1, carried in windows 2 to 6, identified again in window 7.
    VoiceActivityBuilder builder(twoVoices, 30, 10, 0, 100);
    Identifier identifier{1};
    std::vector<int> carriedCounts;
    for (int w = 0; w < 7; ++w) {
        builder.add(window(30, {{0.9f, 0, 30}}), 10 * w, 30, identifier.function());
        carriedCounts.push_back(builder.previous->carried[0]);
    }
    EXPECT_EQ(carriedCounts, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(builder.heard, 2);
    EXPECT_EQ(builder.carried, 5);
    // A voice without a speaker is never carried: it is asked again.
    VoiceActivityBuilder unknown(twoVoices, 30, 10, 0, 100);
    Identifier nobody{std::nullopt};
    for (int w = 0; w < 3; ++w)
        unknown.add(window(30, {{0.9f, 0, 30}}), 10 * w, 30, nobody.function());
    EXPECT_EQ(nobody.calls.size(), 3u);
}

TEST(VoiceActivityBuilder, WrongShapesAndFailedIdentificationsLeaveTheWindowOut) {
    VoiceActivityBuilder builder(twoVoices, 20, 5, 0, 30);
    Identifier identifier;
    builder.add(window(20, {{0.9f, 0, 20}}), 0, 20, identifier.function());
    const VoiceActivityBuilder before = builder;
    for (const Frames& wrong : {Frames{}, Frames(20), window(19, {{0.9f, 0, 19}}), window(21, {{0.9f, 0, 21}})}) {
        builder.add(wrong, 5, 20, identifier.function());
        EXPECT_EQ(builder, before);
    }

    // Voice 0 is carried, voice 1 identified, voice 2 fails: the counts keep voices 0 and 1, nothing else changes.
    int asked = 0;
    const auto failing = [&](int voice) -> std::optional<int> {
        ++asked;
        if (voice == 2)
            throw std::runtime_error("embedding failed");
        return 1;
    };
    EXPECT_THROW(builder.add(window(20, {{0.9f, 0, 15}, {0.8f, 0, 20}, {0.7f, 0, 20}}), 5, 20, failing),
                 std::runtime_error);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(builder.carried, before.carried + 1);
    EXPECT_EQ(builder.heard, before.heard + 1);
    EXPECT_EQ(builder.sums, before.sums);
    EXPECT_EQ(builder.coverage, before.coverage);
    EXPECT_EQ(builder.strangers, before.strangers);
    EXPECT_EQ(builder.previous, before.previous);
}

TEST(VoiceActivityBuilder, MatchesTheAssignmentOfTheLargestTotalFirstMet) {
    using Rows = std::vector<std::vector<bool>>;
    auto rows = [](std::initializer_list<const char*> voices) {
        Rows result;
        for (const char* text : voices) {
            std::vector<bool> r;
            for (const char* p = text; *p; ++p)
                r.push_back(*p == '1');
            result.push_back(r);
        }
        return result;
    };
    using Result = std::map<int, VoiceActivityBuilder::Match>;
    // Step 2: the previous window's rows 2.. meet the current window's rows 0...
    const Rows previous = rows({"001100", "000011"});
    EXPECT_EQ(VoiceActivityBuilder::match(previous, rows({"001100", "110000"}), 2),
              (Result{{0, {1, 1.0f}}, {1, {0, 1.0f}}}));
    // Equal totals go to the first assignment met: voice 0 takes previous voice 0.
    EXPECT_EQ(VoiceActivityBuilder::match(rows({"111111", "111111"}), rows({"111111", "111111"}), 2),
              (Result{{0, {0, 1.0f}}, {1, {1, 1.0f}}}));
    // More current voices than previous ones: a voice takes a free one whenever there is one, so the first
    // takes it with nothing in common and the second takes none.
    EXPECT_EQ(VoiceActivityBuilder::match(rows({"001100"}), rows({"000000", "110000"}), 2), (Result{{0, {0, 0.0f}}}));
    // Partial overlap: 1 row of 2 against 2 → 1 / √4.
    EXPECT_EQ(VoiceActivityBuilder::match(rows({"001100"}), rows({"100100"}), 2), (Result{{0, {0, 0.5f}}}));
    EXPECT_TRUE(VoiceActivityBuilder::match(previous, rows({"111111"}), 6).empty());
    EXPECT_TRUE(VoiceActivityBuilder::match({}, rows({"111111"}), 2).empty());
}

TEST(VoiceActivity, CombinesLanesDividingByTheirCoverage) {
    VoiceActivityBuilder first(twoVoices, 4, 2, 0, 6), second(twoVoices, 4, 2, 4, 6);
    first.coverage = {1, 1, 2, 2, 1, 1};
    first.sums = {1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1};
    first.strangers = {0, 0.5f, 0, 0, 0, 0};
    second.coverage = {1, 1, 0, 0, 1, 1}; // frames 4 to 9 of a track of 8 frames
    second.sums = {0, 1, 0, 1, 0, 0, 0, 0, 9, 9, 9, 9};
    second.strangers = {1, 1, 0, 0, 5, 5};
    const std::vector<VoiceActivityBuilder> builders = {first, second};
    const VoiceActivity activity = VoiceActivity::combine(builders, 8, 0.5);
    EXPECT_EQ(activity.frameSeconds, 0.5);
    EXPECT_EQ(activity.speakers, twoVoices);
    EXPECT_EQ(activity.frames(), 8u);
    EXPECT_EQ(activity.scores, (std::vector<float>{1, 0, 1, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, 1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(activity.strangers, (std::vector<float>{0, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(VoiceActivity::combine({}, 8, 0.5), VoiceActivity::empty());
    EXPECT_EQ(VoiceActivity::empty().frameSeconds, 1.0);
    EXPECT_EQ(&VoiceActivity::empty(), &VoiceActivity::empty());
}

TEST(VoiceActivity, TheVoiceThatPrevailsInASpan) {
    // Frames of 1 s; frame f holds the scores of voices 1 and 2 and the strangers.
    const VoiceActivity activity{1.0,
                                 twoVoices,
                                 {0.9f, 0.1f, 0.3f, 0.0f, 0.5f, 0.3f, 0.5f, 0.29f, 0.4f, 0.4f, 0.5f, 0.0f},
                                 {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f}};
    struct Case {
        const char* name;
        double from, to;
        std::optional<SpeakerID> expected;
    };
    const SpeakerID one = twoVoices[0], two = twoVoices[1];
    for (const Case& c : {
             Case{"one frame", 0, 1, one},
             Case{"end before start looks at the first frame", 0.5, 0.2, one},
             Case{"a mean of exactly 0.3 passes", 1, 2, one},
             Case{"a rival at exactly 0.6 of the mean", 2, 3, std::nullopt},
             Case{"a rival just under", 3, 4, one},
             Case{"equal sums: the earlier voice, whose rival is as strong", 4, 5, std::nullopt},
             Case{"strangers as a rival", 5, 6, std::nullopt},
             Case{"the mean over the frames", 0, 2, one},
             Case{"starts below 0 count from 0", -3, 0.5, one},
             Case{"wholly past the last frame", 6, 9, std::nullopt},
             Case{"running past the last frame", 3.5, 60, one},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(activity.speaker(c.from, c.to), c.expected);
    }
    const VoiceActivity alone{1.0, {two}, {0.5f, 0.2f}, {}};
    EXPECT_EQ(alone.speaker(0, 1), two);
    EXPECT_EQ(alone.speaker(1, 2), std::nullopt);
    EXPECT_EQ(VoiceActivity::empty().speaker(0, 100), std::nullopt);
}

} // namespace
} // namespace corvanel
