/*
 * Tests WindowDiarizer's voiceActivity(), which slides a window over a track, matches the voices
 * heard in each window to known voiceprints and gives scores per frame for each speaker and for
 * strangers. Scripted models stand behind each run: one function segments a chunk into local
 * voices, another embeds a clip, and the harness keeps the models so that their call records can
 * be read afterwards. Windows are split into lanes, and the tests require that the number of lanes
 * changes neither scores nor progress values. The last test builds the expected activity window by
 * window with VoiceActivityBuilder and compares it with the batched run.
 */
#include "CorvanelKit/Diarization/WindowDiarizer.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Diarization/VoiceActivityBuilder.h"
#include "CorvanelKit/Diarization/WindowDiarizerRuns.h"
#include "CorvanelKit/Tests/Diarization/ScriptedDiarizerModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace corvanel {
namespace {

using test::axis;
using test::ScriptedDiarizerModels;
using test::windowFrames;
using Frames = WindowDiarizer::Frames;

// Rows the segmentation gives for each window. A row stands for 270 samples, so row r starts at
// sample r * 270 of its chunk.
constexpr std::size_t windowRows = 589;

struct ActivityHarness {
    // Shared with the diarizer, which is a temporary in these tests, so loads and embedded clips
    // can still be read once it is gone.
    std::shared_ptr<ScriptedDiarizerModels> models = std::make_shared<ScriptedDiarizerModels>();
    // No test here advances it, which is why the durations in the log come out as 0.0 s. The
    // diarizer gets only its address, so the harness must outlive the diarizer.
    ManualContinuousClock clock;

    WindowDiarizer diarizer() { return WindowDiarizer({models, [](const std::string&) {}, &clock}); }
};

// Takes the vector as it is, without scaling it to length one; the distance cases below rely on
// that. The model name defaults to the current one, the only one that is matched.
Voiceprint print(std::vector<float> vector, std::string model = std::string(Voiceprint::currentModel)) {
    return Voiceprint{std::move(model), std::move(vector), 10};
}

// Every window: local voice 0 speaks alone throughout; the embedder always hears the same unit vector.
void oneVoiceEverywhere(ScriptedDiarizerModels& models) {
    models.segments = [](std::span<const float>, int) {
        return std::vector<Frames>{windowFrames(windowRows, 3, {{0, 0, windowRows, 0.9f}})};
    };
    models.embed = [](std::span<const float>) { return std::vector<float>{1.0f, 0.0f}; };
}

TEST(WindowDiarizerActivity, WindowsAreSpreadOverLanesInBlocks) {
    // A frame lasts 270 / 16000 = 0.016875 s, so a step of one second is 59.26 frames, taken as
    // 59. Tiny and negative steps are raised to one frame, without which the windows would never
    // move on.
    EXPECT_EQ(WindowDiarizer::stepFrames(WindowDiarizer::activityStep), 59);
    EXPECT_EQ(WindowDiarizer::stepFrames(0.001), 1);
    EXPECT_EQ(WindowDiarizer::stepFrames(-1), 1);
    // Starts go on while they lie inside the track: 590 * 270 = 159300 is below 160000, which
    // makes 11 windows. Two lanes get blocks of neighbours, six and five, instead of taking turns.
    const auto two = WindowDiarizer::laneStarts(160000, 2, 1.0);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (std::vector<std::int64_t>{0, 59, 118, 177, 236, 295}));
    EXPECT_EQ(two[1], (std::vector<std::int64_t>{354, 413, 472, 531, 590}));
    // 9 windows over 4 lanes wanted: 3 lanes of 3.
    const auto nine = WindowDiarizer::laneStarts(135000, 4, 1.0);
    ASSERT_EQ(nine.size(), 3u);
    for (const auto& lane : nine)
        EXPECT_EQ(lane.size(), 3u);
    // Asking for no lanes still gives one, while an empty track gives none.
    EXPECT_EQ(WindowDiarizer::laneStarts(160000, 0, 1.0).size(), 1u);
    EXPECT_TRUE(WindowDiarizer::laneStarts(0, 2, 1.0).empty());

    ActivityHarness run;
    oneVoiceEverywhere(*run.models);
    const VoiceprintMap voices = {{SpeakerID::cluster(1), print({1, 0})}};
    const VoiceActivity activity = run.diarizer().voiceActivity(std::vector<float>(160000, 0.1f), voices, 2, 1.0, {});
    // 160000 / 270 is 592 whole frames, and one more for the rest.
    EXPECT_EQ(activity.frames(), 593u);
    EXPECT_EQ(activity.strangers.size(), 593u);
    EXPECT_EQ(activity.frameSeconds, 0.016875);
    EXPECT_EQ(run.models->loads, 2); // one model per lane
}

TEST(WindowDiarizerActivity, NoVoiceButYouGivesTheEmptyActivityUnloaded) {
    ActivityHarness run;
    // The user's own voiceprint isn't looked for in the track, so this map leaves nobody to score
    // and the call returns before it loads a model or asks for an embedder. An empty track takes
    // the same way out.
    const VoiceprintMap voices = {{SpeakerID::you(), print({1, 0})}};
    EXPECT_EQ(run.diarizer().voiceActivity(std::vector<float>(160000, 0.1f), voices, 2, 1.0, {}), VoiceActivity::empty());
    EXPECT_EQ(run.diarizer().voiceActivity({}, {{SpeakerID::cluster(1), print({1, 0})}}, 2, 1.0, {}),
              VoiceActivity::empty());
    EXPECT_EQ(run.models->loads, 0);
    EXPECT_EQ(run.models->embedderRequests, 0);
}

TEST(WindowDiarizerActivity, ALocalVoiceIsTheNearestKnownVoiceByAClearLead) {
    // The heard embedding is (1, 0); a known voice (1 − d, 0) lies exactly d from it in 32-bit floats.
    const float six = 0.6f;
    struct Case {
        const char* name;
        float first, second;
        const char* secondModel;
        std::optional<int> expected;
    };
    // A match needs a distance of at most 0.6 and a lead of at least 0.05 over the next known
    // voice, and both limits themselves pass: 0.6 against 0.65 matches, 0.6 against 0.64 doesn't.
    // Voiceprints of another model are left out altogether, so they can neither win nor spoil a
    // lead: at 0.1 the second voice is nearer, yet the first wins at 0.5.
    for (const Case& c : {
             Case{"equal distances", 0.3f, 0.3f, nullptr, std::nullopt},
             Case{"0.6 with a lead of 0.05", six, six + 0.05f, nullptr, 0},
             Case{"a lead under 0.05", six, six + 0.04f, nullptr, std::nullopt},
             Case{"the second voice nearer", 0.7f, 0.2f, nullptr, 1},
             Case{"farther than 0.6", 0.61f, 1.5f, nullptr, std::nullopt},
             Case{"another model is never matched", 0.5f, 0.1f, "other-model", 0},
             Case{"another model alone", 1.5f, 0.1f, "other-model", std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        ActivityHarness run;
        oneVoiceEverywhere(*run.models);
        const SpeakerID a = SpeakerID::cluster(1), b = SpeakerID::cluster(2);
        // The user's voiceprint equals the heard vector, at distance 0. If it took part it would
        // beat the others in each case, so the expected results also show that it is skipped.
        const VoiceprintMap voices = {
            {a, print({1.0f - c.first, 0.0f})},
            {b, print({1.0f - c.second, 0.0f}, c.secondModel ? c.secondModel : std::string(Voiceprint::currentModel))},
            {SpeakerID::you(), print({1.0f, 0.0f})}};
        // One window: a step longer than the track.
        const VoiceActivity activity =
            run.diarizer().voiceActivity(std::vector<float>(160000, 0.1f), voices, 2, 20.0, {});
        // Fixes the column order the score index below depends on: scores hold one row per frame
        // with a column for each speaker.
        ASSERT_EQ(activity.speakers, (std::vector<SpeakerID>{a, b}));
        const std::size_t frame = 300;
        // An empty expectation equals neither index, so both speakers must then score 0.
        for (int s = 0; s < 2; ++s)
            EXPECT_NEAR(activity.scores[frame * 2 + std::size_t(s)], c.expected == s ? 0.9f : 0.0f, 1e-6);
        // Speech matched to nobody isn't lost: its 0.9 goes to the strangers' track instead.
        EXPECT_NEAR(activity.strangers[frame], c.expected ? 0.0f : 0.9f, 1e-6);
        // One window with one local voice needs exactly one clip embedded.
        EXPECT_EQ(run.models->embedded.size(), 1u);
    }
}

TEST(WindowDiarizerActivity, ProgressRisesOverAllLanesAndCountsAFailedWindow) {
    const std::size_t samples = 160000 + 10 * 15930; // 21 windows a second apart
    {
        ActivityHarness run;
        oneVoiceEverywhere(*run.models);
        // Progress can arrive from several lanes at once, so the list has its own lock.
        std::mutex mutex;
        std::vector<double> fractions;
        run.diarizer().voiceActivity(std::vector<float>(samples, 0.1f), {{SpeakerID::cluster(1), print({1, 0})}}, 3, 1.0,
                                     [&](double fraction) {
                                         std::lock_guard lock(mutex);
                                         fractions.push_back(fraction);
                                     });
        const std::size_t windows = 21;
        // One report for each window over all lanes together, not a count per lane.
        ASSERT_EQ(fractions.size(), windows);
        // Compared exactly and in order: the reports must rise by one window each time even when
        // lanes finish out of turn, and they end at 1.
        for (std::size_t i = 0; i < windows; ++i)
            EXPECT_EQ(fractions[i], double(i + 1) / double(windows));
    }
    {
        // One lane whose third segmentation fails: three windows are reported, then the call fails.
        ActivityHarness run;
        oneVoiceEverywhere(*run.models);
        const auto script = run.models->segments;
        // Keeps the earlier script and throws on its third call, as calls count from 0.
        run.models->segments = [script](std::span<const float> chunk, int call) {
            if (call == 2)
                throw std::runtime_error("segmentation failed");
            return script(chunk, call);
        };
        std::vector<double> fractions;
        EXPECT_THROW(run.diarizer().voiceActivity(std::vector<float>(samples, 0.1f),
                                                  {{SpeakerID::cluster(1), print({1, 0})}}, 1, 1.0,
                                                  [&](double fraction) { fractions.push_back(fraction); }),
                     std::runtime_error);
        // The failed window is counted as well, hence 3/21, and nothing is reported after it.
        EXPECT_EQ(fractions, (std::vector<double>{1.0 / 21, 2.0 / 21, 3.0 / 21}));
    }
    {
        // A failure in one lane stops the others; the call ends with that failure, not their cancellation.
        ActivityHarness run;
        oneVoiceEverywhere(*run.models);
        // Throws for any clip, so several lanes may fail or be stopped together; the caller must
        // still get the runtime_error and not a CancellationError.
        run.models->embed = [](std::span<const float>) -> std::optional<std::vector<float>> {
            throw std::runtime_error("embedding failed");
        };
        EXPECT_THROW(run.diarizer().voiceActivity(std::vector<float>(samples, 0.1f),
                                                  {{SpeakerID::cluster(1), print({1, 0})}}, 4, 1.0, {}),
                     std::runtime_error);
    }
    {
        ActivityHarness run;
        oneVoiceEverywhere(*run.models);
        std::stop_source stop;
        // Stopped before the call begins, so here the cancellation is the caller's own and is what
        // comes out.
        stop.request_stop();
        EXPECT_THROW(run.diarizer().voiceActivity(std::vector<float>(samples, 0.1f),
                                                  {{SpeakerID::cluster(1), print({1, 0})}}, 2, 1.0, {}, stop.get_token()),
                     CancellationError);
    }
}

TEST(WindowDiarizerActivity, OneLaneOrFourGiveTheSameActivityAndTheLogSaysWhatWasDone) {
    // Two voices known; in every window local voice 0 speaks at first and local voice 1 later, each heard as
    // its own known voice whether identified or carried, with a stretch where neither is clear.
    const std::size_t samples = 160000 + 12 * 15930;
    // The halves hold 1 and 2, so the value of a sample is enough to tell which speaker it belongs
    // to, both for the segmentation and for the embedder.
    std::vector<float> track(samples, 1.0f);
    for (std::size_t i = samples / 2; i < samples; ++i)
        track[i] = 2.0f;
    const VoiceprintMap voices = {{SpeakerID::cluster(1), print({1, 0})}, {SpeakerID::cluster(2), print({0, 1})}};
    std::vector<VoiceActivity> activities;
    test::LogLines log;
    for (const int lanes : {1, 4}) {
        ActivityHarness run;
        run.models->segments = [](std::span<const float> chunk, int) {
            // The chunk's first sample tells which half of the track the window starts in; the first row whose
            // sample differs is where the halves meet (or the padding begins).
            std::size_t change = windowRows;
            for (std::size_t r = 0; r < windowRows; ++r)
                if (chunk[r * 270] != chunk[0]) {
                    change = r;
                    break;
                }
            // The same local voice stands for the same speaker in each window: 0 for the half of
            // ones, 1 for the half of twos. A window across the middle has voice 0 up to the
            // change and voice 1 after it.
            const std::size_t voice = chunk[0] == 1.0f ? 0 : 1;
            std::vector<test::Stretch> stretches = {{voice, 0, change, 0.9f}};
            if (change < windowRows)
                stretches.push_back({1 - voice, change, windowRows, 0.8f});
            return std::vector<Frames>{windowFrames(windowRows, 3, stretches)};
        };
        run.models->embed = [](std::span<const float> s) {
            return s[0] == 1.0f ? std::vector<float>{1, 0} : std::vector<float>{0, 1};
        };
        activities.push_back(run.diarizer().voiceActivity(track, voices, lanes, 1.0, {}));
    }
    ASSERT_EQ(activities[0].frames(), samples / 270 + 1);
    // Sizes must match before the loops index both activities by the same position.
    ASSERT_EQ(activities[0].scores.size(), activities[1].scores.size());
    // Lanes add up their windows separately before they are combined, so the order of the float
    // additions differs and the scores are compared within a tolerance.
    for (std::size_t i = 0; i < activities[0].scores.size(); ++i)
        ASSERT_NEAR(activities[0].scores[i], activities[1].scores[i], 1e-5) << i;
    for (std::size_t i = 0; i < activities[0].strangers.size(); ++i)
        ASSERT_NEAR(activities[0].strangers[i], activities[1].strangers[i], 1e-5) << i;
    // Times are in seconds. The track lasts about 21.9 s and changes voice near 11 s, so these two
    // spans lie well inside either half.
    EXPECT_EQ(activities[0].speaker(1, 2), SpeakerID::cluster(1));
    EXPECT_EQ(activities[0].speaker(double(samples) / 16000 - 1, double(samples) / 16000), SpeakerID::cluster(2));

    const auto lines = log.starting("room: voices heard in overlapping windows");
    // One summary line for each call, in the order of the loop: one lane first, then four.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("; 1 lane(s), 1.0 s apart, windows 0.0 s, voiceprints 0.0 s, in all 0.0 s"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("; 4 lane(s), 1.0 s apart"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[0].find("room: voices heard in overlapping windows — "), 0u) << lines[0];
}

TEST(WindowDiarizerActivity, ClipsEmbeddedAheadInBatchesIdentifyAsOneWindowAtATime) {
    // Two known voices taking turns of 7 s; a voice whose clip starts from 8 s to 13 s is heard as a stranger,
    // so the windows after it identify their voices again where a batch gathered ahead expected them carried.
    // Each sample holds its second of the track plus one, so that a chunk tells the segmentation where it
    // lies (0 is padding) and a clip tells the embedder where it starts.
    const std::size_t samples = 160000 + 39 * 15930; // 40 windows a second apart
    std::vector<float> track(samples);
    // Whole numbers from 1 up, which a float holds exactly. Sample 16000 is the first of the
    // track's second number 1 and holds 2.
    for (std::size_t i = 0; i < samples; ++i)
        track[i] = float(i / 16000 + 1);
    const auto segment = [](std::span<const float> chunk) {
        Frames frames(windowRows, std::vector<float>(3, 0.0f));
        for (std::size_t r = 0; r < windowRows; ++r)
            if (const float second = chunk[r * 270]; second > 0)
                frames[r][(std::size_t(second) - 1) / 7 % 2] = 0.9f;
        return frames;
    };
    const auto embed = [](std::span<const float> clip) -> std::optional<std::vector<float>> {
        // Turns down short clips at the same length as the real embedder, so that very short solo
        // runs identify nobody in either calculation.
        if (clip.size() < VoiceEmbedder::shortestStretch)
            return std::nullopt;
        const std::size_t second = std::size_t(clip[0]) - 1;
        // Axis 2 is at right angles to both known voices, a distance of 1 and so beyond the 0.6
        // limit. Clips starting in seconds 8 to 12 are therefore strangers, though their speech
        // belongs to the second voice's turn.
        return axis(second >= 8 && second < 13 ? 2 : second / 7 % 2);
    };
    const VoiceprintMap voices = {{SpeakerID::cluster(1), print(axis(0))}, {SpeakerID::cluster(2), print(axis(1))}};
    for (const int lanes : {1, 3}) {
        SCOPED_TRACE(lanes);
        // Each lane's windows one after another, each voice embedded when its window asks for it.
        std::vector<VoiceActivityBuilder> builders;
        std::size_t asked = 0, strangers = 0;
        const std::int64_t step = WindowDiarizer::stepFrames(1.0);
        // Uses the same lane split as the diarizer, because a voice carried from window to window
        // starts afresh in each lane; the reference has to break at the same places.
        for (const auto& starts : WindowDiarizer::laneStarts(samples, lanes, 1.0)) {
            // Each builder covers only its lane's frames: from the first start to the end of the
            // last window, or to the end of the track if that comes first.
            builders.emplace_back(std::vector<SpeakerID>{SpeakerID::cluster(1), SpeakerID::cluster(2)}, int(windowRows),
                                  int(step), int(starts.front()),
                                  int(std::min<std::int64_t>(starts.back() + std::int64_t(windowRows),
                                                             std::int64_t(samples / 270 + 1)) -
                                      starts.front()));
            for (const std::int64_t w : starts) {
                // Windows near the end reach past the track, so only the samples that exist are
                // copied and the rest of the chunk stays 0.
                const std::size_t from = std::size_t(w * 270), length = std::min<std::size_t>(samples - from, 160000);
                std::vector<float> chunk(160000, 0.0f);
                std::copy_n(track.begin() + std::ptrdiff_t(from), length, chunk.begin());
                const Frames frames = segment(chunk);
                // The frame count is rounded up, so a partly filled last frame still counts: 700
                // samples give 969 / 270 = 3. The builder calls back only for voices it can't
                // carry over from earlier windows, which makes asked the smallest number of clips
                // needed.
                builders.back().add(frames, int(w), int((length + 269) / 270), [&](int k) -> std::optional<int> {
                    ++asked;
                    const auto vector = embed(diarizer::joinedSamples(
                        track, from, length, diarizer::soloRuns(frames, std::size_t(k))));
                    // The scripted embedder gives exact axes, so plain equality can stand in for
                    // the nearest-voice rule. A clip too short to embed equals neither axis and
                    // counts as a stranger too.
                    if (vector == axis(0) || vector == axis(1))
                        return (*vector)[0] == 1.0f ? 0 : 1;
                    ++strangers;
                    return std::nullopt;
                });
            }
        }
        // Joins the lanes' builders into one activity over the whole track, the result the
        // diarizer has to reproduce.
        const VoiceActivity expected = VoiceActivity::combine(builders, samples / 270 + 1, 0.016875);

        ActivityHarness run;
        run.models->segments = [&](std::span<const float> chunk, int) { return std::vector<Frames>{segment(chunk)}; };
        run.models->embed = embed;
        const VoiceActivity activity = run.diarizer().voiceActivity(track, voices, lanes, 1.0, {});
        ASSERT_EQ(activity.speakers, expected.speakers);
        ASSERT_EQ(activity.scores.size(), expected.scores.size());
        for (std::size_t i = 0; i < expected.scores.size(); ++i)
            ASSERT_NEAR(activity.scores[i], expected.scores[i], 1e-6) << i;
        for (std::size_t i = 0; i < expected.strangers.size(); ++i)
            ASSERT_NEAR(activity.strangers[i], expected.strangers[i], 1e-6) << i;
        // Makes sure that the case was really exercised: without strangers, no batch would have
        // guessed wrongly about a carried voice.
        EXPECT_GE(strangers, 2u);
        // Clips go in batches of several. Those embedded in vain are the ones a batch expected to be asked for
        // after a voice that turned out a stranger: far fewer than the local voices of all windows (some 80).
        EXPECT_GT(*std::max_element(run.models->batches.begin(), run.models->batches.end()), 2u);
        // Each clip the reference asks for must be embedded at some point; whatever comes on top
        // is the price of gathering ahead, held here below as many again.
        EXPECT_GE(run.models->embedded.size(), asked);
        EXPECT_LT(run.models->embedded.size(), 2 * asked);
        std::printf("lanes %d: %zu clips asked one window at a time, %zu embedded in %zu batches\n", lanes, asked,
                    run.models->embedded.size(), run.models->batches.size());
    }
}

} // namespace
} // namespace corvanel
