/*
 * Checks how a voice-activity model's scores and the levels of the samples together become speech
 * passages, given in seconds. frameLevels turns a track's samples into a map, speechFrames joins
 * scores and map into one flag per 0.1 s frame, and speechPassages turns the flags into passages
 * of at most 30 s. The map goes into both later calls, so it has to come from the samples the
 * scores belong to. The last test runs the real network; the others script the scores.
 */
#include "CorvanelKit/Passes/CallPassFrames.h"

#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"

#include <gtest/gtest.h>

#include <random>

namespace corvanel {
namespace {

using CallPass::Passage;

// A stretch of a scripted track: its seconds, the level of its samples and the score the voice-activity
// model gives each 0.1 s of it.
struct Scripted {
    double seconds;
    float level;
    float score;
};

struct ScriptedTrack {
    std::vector<float> samples, scores;
};

// Scores per 0.1 s (chunks of one frame each), samples of a root mean square of exactly `level`.
ScriptedTrack scripted(std::initializer_list<Scripted> stretches) {
    ScriptedTrack track;
    for (const Scripted& s : stretches) {
        // Rounded, since a product of seconds and 10 may fall a hair below a whole number and
        // truncation would then drop a frame.
        const auto frames = std::size_t(std::lround(s.seconds * 10));
        for (std::size_t f = 0; f < frames; ++f) {
            track.scores.push_back(s.score);
            // The sign alternates, so each square is the level squared and the root mean square
            // comes out as the level itself.
            for (std::size_t n = 0; n < 1600; ++n)
                track.samples.push_back(n % 2 ? s.level : -s.level);
        }
    }
    return track;
}

// Runs the whole chain at 16 kHz. Chunks of 1600 samples line up with the frames, so score i
// speaks for frame i alone; 30 is the longest passage in seconds.
std::vector<Passage> passagesOf(const ScriptedTrack& track) {
    const CallPass::ActivityMap map = CallPass::frameLevels(track.samples, 16000);
    return CallPass::speechPassages(CallPass::speechFrames(track.scores, 1600, 16000, map), map, 30);
}

// Each passage reaches 0.3 s beyond its speech: speech at 1-3 s and 4-6 s gives 0.7-3.3 and
// 3.7-6.3. In the row of doubtful scores, 1.5 s at 0.4 lies between two stretches of speech,
// longer than the 1 s pause that splits, so it is the score that holds the passage open; it ends
// at 3.5 + 0.3 = 3.8 s.
TEST(CallPassSpeechPassages, FollowTheSpeechThePausesAndTheLevel) {
    const float speech = 0.1f, room = 0.001f, zero = 0.0f;
    const struct {
        const char* name;
        ScriptedTrack track;
        std::vector<Passage> passages;
    } rows[] = {
        {"a pause of 0.5 s stays inside the passage",
         scripted({{1, room, 0.05f}, {2, speech, 0.9f}, {0.5, room, 0.05f}, {2, speech, 0.9f}, {1, room, 0.05f}}),
         {{0.7, 5.8}}},
        {"a pause of 1 s ends it, each side keeping 0.3 s",
         scripted({{1, room, 0.05f}, {2, speech, 0.9f}, {1, room, 0.05f}, {2, speech, 0.9f}, {1, room, 0.05f}}),
         {{0.7, 3.3}, {3.7, 6.3}}},
        {"3 s of echo-suppressed zeros between, the margins kept within the track",
         scripted({{2, speech, 0.9f}, {3, zero, 0}, {2, speech, 0.9f}}), {{0, 2.3}, {4.7, 7.0}}},
        {"low-level speech the model hears", scripted({{1, zero, 0}, {2, 0.002f, 0.9f}, {1, zero, 0}}), {{0.7, 3.3}}},
        {"a cough the model doubts but the level says is loud",
         scripted({{2, room, 0.1f}, {0.3, 0.2f, 0.1f}, {2, room, 0.1f}}), {{1.7, 2.6}}},
        {"doubtful scores keep open speech open",
         scripted({{1, speech, 0.9f}, {1.5, room, 0.4f}, {1, speech, 0.9f}, {2, room, 0.05f}}), {{0, 3.8}}},
        {"but do not open it, nor does quiet noise", scripted({{5, room, 0.4f}}), {}},
        {"only zeros", scripted({{5, zero, 0}}), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Passage> passages = passagesOf(row.track);
        ASSERT_EQ(passages.size(), row.passages.size());
        for (std::size_t i = 0; i < passages.size(); ++i) {
            EXPECT_NEAR(passages[i].first, row.passages[i].first, 1e-9) << i;
            EXPECT_NEAR(passages[i].second, row.passages[i].second, 1e-9) << i;
        }
    }
}

TEST(CallPassSpeechPassages, LongSpeechIsCutAtItsShortPausesWithinTheLongestPassage) {
    // 70 s of speech with a pause of 0.5 s every 10 s: one run of speech, cut in the middle of a pause; the
    // last pause keeps only its margin.
    ScriptedTrack track;
    for (int i = 0; i < 7; ++i) {
        const ScriptedTrack part = scripted({{9.5, 0.1f, 0.9f}, {0.5, 0.001f, 0.05f}});
        track.samples.insert(track.samples.end(), part.samples.begin(), part.samples.end());
        track.scores.insert(track.scores.end(), part.scores.begin(), part.scores.end());
    }
    // The pauses cut are frames 195-199, 395-399 and 595-599, and their middle frames give 19.7,
    // 39.7 and 59.7. The speech ends at 69.5 s, so the last passage ends at 69.8.
    const std::vector<Passage> expected = {{0, 19.7}, {19.7, 39.7}, {39.7, 59.7}, {59.7, 69.8}};
    const std::vector<Passage> passages = passagesOf(track);
    ASSERT_EQ(passages.size(), expected.size());
    for (std::size_t i = 0; i < passages.size(); ++i) {
        EXPECT_NEAR(passages[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(passages[i].second, expected[i].second, 1e-9) << i;
    }
}

TEST(CallPassSpeechPassages, ChunksOfTheModelMarkEveryFrameTheyOverlap) {
    // Chunks of 512 samples against frames of 1600: chunk 3 (samples 1536-2047) reaches into frame 1.
    const std::vector<float> samples(16000, 0.0f);
    const CallPass::ActivityMap map = CallPass::frameLevels(samples, 16000);
    // 16000 samples fill 31.25 chunks of 512, so the 32nd score stands for a part-filled chunk.
    // The samples are all zero, so the marks on frames 0 and 1 come from the score alone.
    std::vector<float> scores(32, 0.0f);
    scores[3] = 0.9f;
    std::vector<bool> expected(10, false);
    expected[0] = expected[1] = true;
    EXPECT_EQ(CallPass::speechFrames(scores, 512, 16000, map), expected);
}

// The published model on spoken sentences, a pause of 0.5 s, echo-suppressed zeros, speech 26 dB lower,
// a cough and the room's noise: what is spoken is inside a passage with its margins, the long zeros are not.
TEST(CallPassSpeechPassages, ThePublishedModelKeepsWhatIsSpokenAndLeavesOutTheSilence) {
    const auto network = VoiceActivityNetwork::open(CORVANEL_SILERO_VAD);
    // A fixed seed, so each run draws the same noise. The noise calls share the generator, so
    // moving one changes the samples of others.
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0, 1);
    std::vector<float> samples;
    struct Placed {
        const char* what;
        std::size_t from, to;
    };
    std::vector<Placed> placed;
    const auto add = [&](const char* what, std::vector<float> part) {
        // The position is taken before the samples are appended. The checks below pick parts by
        // their index here, so a part added or moved shifts those numbers.
        placed.push_back({what, samples.size(), samples.size() + part.size()});
        samples.insert(samples.end(), part.begin(), part.end());
    };
    const auto zeros = [](double seconds) { return std::vector<float>(std::size_t(seconds * 16000), 0.0f); };
    const auto noise = [&](double seconds, float level) {
        std::vector<float> out(std::size_t(seconds * 16000));
        for (float& v : out)
            v = level * gauss(random);
        return out;
    };
    std::vector<float> cough = noise(0.25, 0.2f);
    // Fades the burst: its last sample is down to about 0.036 of the value drawn.
    for (std::size_t i = 0; i < cough.size(); ++i)
        cough[i] *= float(std::exp(-double(i) / 1200.0));

    add("room", noise(1, 0.0005f));
    add("first sentence", test::generated::spoken("The budget for next year is ready.", "en", 160, 0.08f));
    add("half a second", noise(0.5, 0.0005f));
    add("second sentence", test::generated::spoken("We can look at it on Friday.", "en", 160, 0.08f));
    add("echo-suppressed zeros", zeros(4));
    add("low-level sentence", test::generated::spoken("Send the draft to me and I will read it tonight.", "en", 160, 0.004f));
    add("zeros before the cough", zeros(3));
    add("cough", cough);
    add("zeros at the end", zeros(3));

    const CallPass::ActivityMap map = CallPass::frameLevels(samples, 16000);
    const std::vector<float> scores = network.trackProbabilities(samples);
    ASSERT_EQ(scores.size(), (samples.size() + 511) / 512);
    const std::vector<Passage> passages = CallPass::speechPassages(
        CallPass::speechFrames(scores, VoiceActivityNetwork::chunkSamples, 16000, map), map, 30);

    // Finds the passage that holds a part with its margins of 0.3 s, less a tolerance of one
    // frame: it has to start at least 4800 - 1600 = 3200 samples, 0.2 s, before the part and end
    // as long after it.
    const auto passageOf = [&](const Placed& part) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < passages.size(); ++i)
            if (passages[i].first * 16000 <= double(part.from) - 0.3 * 16000 + 1600 &&
                passages[i].second * 16000 >= double(part.to) + 0.3 * 16000 - 1600)
                return i;
        return std::nullopt;
    };
    std::ostringstream shown;
    for (const Passage& passage : passages)
        shown << " [" << passage.first << ", " << passage.second << "]";
    SCOPED_TRACE("passages:" + shown.str());
    const auto first = passageOf(placed[1]), second = passageOf(placed[3]), low = passageOf(placed[5]),
               coughed = passageOf(placed[7]);
    ASSERT_TRUE(first && second && low && coughed);
    EXPECT_EQ(*first, *second) << "half a second's pause cut the passage";
    EXPECT_NE(*second, *low);
    EXPECT_NE(*low, *coughed);
    // Of the long zeros only the margins are kept: nothing decoded lies a second inside them.
    for (const std::size_t index : {std::size_t(4), std::size_t(6), std::size_t(8)}) {
        const Placed& part = placed[index];
        SCOPED_TRACE(part.what);
        // A passage fails here if it overlaps the part shortened by 1 s at both ends: the middle 2
        // s of the 4 s of zeros, the middle 1 s of the 3 s ones.
        for (const Passage& passage : passages)
            EXPECT_FALSE(passage.second * 16000 > double(part.from) + 16000 &&
                         passage.first * 16000 < double(part.to) - 16000);
    }
}

} // namespace
} // namespace corvanel
