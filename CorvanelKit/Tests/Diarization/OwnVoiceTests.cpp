/*
 * Checks how the user's own voice is found on a track: `clip` cuts the speech out of the given
 * lines, `finding` picks the prevailing voice that is not the far end's, and `find` diarizes a
 * clip and reports such a finding. The first two are tested on plain numbers and vectors, without
 * models. The last test runs a `WindowDiarizer` on the room fixtures and counts model loads.
 */
#include "CorvanelKit/Diarization/OwnVoice.h"

#include "CorvanelKit/Tests/Passes/RoomVoices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace corvanel {
namespace {

// A track whose every sample holds its own index, so a clip shows where each of its pieces came from.
std::vector<float> numbered(std::size_t count) {
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), 0.0f);
    return samples;
}

// The pieces of a clip of `numbered` samples, as (first, last + 1) in seconds.
std::vector<OwnVoice::Range> pieces(const std::vector<float>& clip) {
    std::vector<OwnVoice::Range> found;
    // A new piece starts wherever a sample is not the one before plus 1, which also catches a jump
    // backwards. Ranges that touch would read as one piece, so the cases keep gaps or overlaps
    // between them.
    for (std::size_t i = 0; i < clip.size(); ++i)
        if (i == 0 || clip[i] != clip[i - 1] + 1)
            found.push_back({clip[i] / 16000.0, (clip[i] + 1) / 16000.0});
        else
            found.back().second = (clip[i] + 1) / 16000.0;
    return found;
}

TEST(OwnVoice, ClipsTheLongestLinesInTimeOrder) {
    // Float samples hold whole numbers exactly up to 2^24: 1048 s at 16 kHz.
    const std::vector<float> track = numbered(400 * 16000);
    struct Case {
        const char* name;
        std::vector<OwnVoice::Range> lines;
        std::vector<OwnVoice::Range> expected;
    };
    // Lines are chosen by length but put out by time. In the limit case 100 + 70 = 170 s still
    // lets the 30 s line in whole, and at 200 s the 20 s line is left out.
    const std::vector<Case> cases = {
        {"under a second", {{10, 10.99}}, {}},
        {"one second", {{10, 11}}, {{10, 11}}},
        {"backwards", {{20, 12}}, {}},
        {"100, 70 and 30 s, all taken in time order", {{300, 330}, {0, 100}, {120, 190}},
         {{0, 100}, {120, 190}, {300, 330}}},
        {"past the limit by at most one line", {{0, 100}, {120, 190}, {200, 230}, {250, 270}},
         {{0, 100}, {120, 190}, {200, 230}}},
        {"cut to the track", {{-5, 2}, {398, 420}}, {{0, 2}, {398, 400}}},
        {"overlaps are not merged", {{10, 13}, {12, 14}}, {{10, 13}, {12, 14}}},
    };
    for (const Case& c : cases) {
        const std::vector<OwnVoice::Range> got = pieces(OwnVoice::clip(track, c.lines));
        // Stops the test on a wrong count, since the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // One sample lasts 62.5 µs, so this tolerance forgives rounding but not a cut that is
            // off by one sample.
            EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-6) << c.name;
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-6) << c.name;
        }
    }
}

// A voiceprint along axis `i` (of 8), or at cosine distance `distance` from it towards axis 7.
Voiceprint voice(std::size_t i, double speech, float distance = 0) {
    std::vector<float> v(8, 0.0f);
    v[i] = 1 - distance;
    // The rest of the unit length: a distance of 0.3 gives 0.7 on axis `i` and about 0.71 here.
    // `i` must stay below 7, or this line overwrites the element just set.
    v[7] = std::sqrt(1 - v[i] * v[i]);
    return Voiceprint{std::string(Voiceprint::currentModel), std::move(v), speech};
}

TEST(OwnVoice, TakesTheVoiceThatPrevailsOverTheNearEnd) {
    const Voiceprint farEnd = voice(2, 300);
    struct Case {
        const char* name;
        std::vector<Voiceprint> voices;
        std::vector<Voiceprint> otherEnd;
        std::optional<std::size_t> taken; // index into voices
        std::vector<double> seconds;
        bool isEcho;
    };
    // The share is taken over the voices left after the far end's: 40 of 50 s is 0.8 and enough,
    // 39 of 49 s is about 0.796 and not. With 50 s and 15 s, a known far end claims the 50 s,
    // which makes it an echo; with none known, 50 of 65 s is merely too small a share.
    const std::vector<Case> cases = {
        {"60 s and 10 s in the room", {voice(0, 10), voice(1, 60)}, {farEnd}, 1, {60, 10}, false},
        {"a share of 0.8", {voice(0, 10), voice(1, 40)}, {farEnd}, 1, {40, 10}, false},
        {"a share under 0.8", {voice(0, 10), voice(1, 39)}, {farEnd}, std::nullopt, {39, 10}, false},
        {"10 s of them the far end's", {voice(2, 10, 0.3f), voice(0, 60)}, {farEnd}, 1, {60, 10}, false},
        {"50 s of the far end and 15 s", {voice(2, 50, 0.3f), voice(0, 15)}, {farEnd}, std::nullopt, {50, 15}, true},
        {"no far end known", {voice(2, 50, 0.3f), voice(0, 15)}, {}, std::nullopt, {50, 15}, false},
        {"the far end just out of reach", {voice(2, 50, 0.4f), voice(0, 5)}, {farEnd}, 0, {50, 5}, false},
        {"one voice under 20 s", {voice(0, 19)}, {}, std::nullopt, {19}, false},
        {"no voices", {}, {farEnd}, std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        const OwnVoice::Finding found = OwnVoice::finding(c.voices, c.otherEnd);
        EXPECT_EQ(found.voiceprint, c.taken ? std::optional(c.voices[*c.taken]) : std::nullopt) << c.name;
        // The seconds run from longest to shortest whatever the input order, and the far end's
        // voices stay listed even when they cannot be taken.
        EXPECT_EQ(found.voices, c.seconds) << c.name;
        EXPECT_EQ(found.isEcho, c.isEcho) << c.name;
    }
}

TEST(OwnVoice, DiarizesOnlyAClipOfTwentySeconds) {
    auto models = test::roomModels();
    const WindowDiarizer diarizer(models);

    // A clip that is too short gives the empty finding before any model is loaded, although the
    // diarizer already exists.
    EXPECT_EQ(OwnVoice::find(test::roomTrack(19.9, {{0, 19.9, test::voiceA}}), {}, diarizer), OwnVoice::Finding{});
    EXPECT_EQ(models->loads, 0);

    const std::vector<float> clip = test::roomTrack(30, {{0, 30, test::voiceA}});
    // The far end lies along axis 1 and the room's voice comes out along axis 0, at distance 1, so
    // nothing is ruled out.
    const OwnVoice::Finding mine = OwnVoice::find(clip, {voice(1, 10)}, diarizer);
    ASSERT_TRUE(mine.voiceprint);
    EXPECT_EQ(mine.voiceprint->vector, test::axis(0));
    EXPECT_EQ(mine.voices.size(), 1u);
    EXPECT_GE(mine.voices[0], 20);

    // The same voice is the far end's when the system track has it.
    const OwnVoice::Finding echo = OwnVoice::find(clip, {voice(0, 10)}, diarizer);
    EXPECT_EQ(echo.voiceprint, std::nullopt);
    EXPECT_TRUE(echo.isEcho);
}

} // namespace
} // namespace corvanel
