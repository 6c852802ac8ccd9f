/*
 * Runs WindowDiarizer against scripted segmentation and embedding, so that the expected segments,
 * speakers and voiceprints follow from frame numbers chosen in each test. A test first fills the
 * hooks of its Harness's models, then lets the diarizer cut a track into windows, ask for frames,
 * embed the voices and cluster them, and last checks the result together with what the models and
 * the log recorded. One frame stands for 270 samples, or 0.016875 s at 16 kHz, and the expected
 * ranges and times rest on that. The closing test uses a tiny ReDimNet on synthetic speech
 * instead, to compare batched embedding with single clips.
 */
#include "CorvanelKit/Diarization/WindowDiarizer.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Tests/Diarization/ScriptedDiarizerModels.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <gtest/gtest.h>

#include <numeric>

namespace corvanel {
namespace {

using test::axis;
using test::ScriptedDiarizerModels;
using test::Stretch;
using test::windowFrames;
using Frames = WindowDiarizer::Frames;

// Frames in one scripted window. At 270 samples a frame they cover 589 * 270 = 159030 of its
// 160000 samples, so a voice that speaks to the last row ends at about 9.94 s, not at 10 s.
constexpr std::size_t rows = 589;

// State of one run. Tests with several cases make a new one per case, so that counts, clips and
// log lines start from nothing.
struct Harness {
    // Shared with the diarizer, so the records can still be read once the temporary diarizer is
    // gone.
    std::shared_ptr<ScriptedDiarizerModels> models = std::make_shared<ScriptedDiarizerModels>();
    std::vector<std::string> logged;
    ManualContinuousClock clock;

    // The log callback captures this harness and the clock is passed by address, so the harness
    // must stay where it is and outlive the diarizer.
    WindowDiarizer diarizer() {
        return WindowDiarizer({models, [this](const std::string& line) { logged.push_back(line); }, &clock});
    }
};

// A track whose sample i is i, so that what the embedder is handed tells which frames it came from.
std::vector<float> countingTrack(std::size_t samples) {
    std::vector<float> track(samples);
    // Floats hold whole numbers exactly up to 16777216, far above the longest counting track here,
    // so a sample's value can be turned back into its index.
    std::iota(track.begin(), track.end(), 0.0f);
    return track;
}

// The sample ranges [from, to) a stretch handed to the embedder holds, for a counting track.
std::vector<std::pair<std::size_t, std::size_t>> ranges(const std::vector<float>& stretch) {
    std::vector<std::pair<std::size_t, std::size_t>> result;
    for (float v : stretch) {
        const std::size_t i = std::size_t(v);
        // A sample that equals the open end of the last range extends it, and any other starts a
        // new range. For 5, 6, 9 the 5 gives [5, 6), the 6 makes it [5, 7) and the 9 adds [9, 10).
        if (result.empty() || result.back().second != i)
            result.emplace_back(i, i + 1);
        else
            ++result.back().second;
    }
    return result;
}

// With no samples the call must return before it asks for any model, which the two request counts
// show.
TEST(WindowDiarizer, AnEmptyTrackLoadsNothing) {
    Harness run;
    const auto result = run.diarizer().diarization({}, std::nullopt);
    EXPECT_TRUE(result.segments.empty());
    EXPECT_TRUE(result.voiceprints.empty());
    EXPECT_EQ(run.models->loads, 0);
    EXPECT_EQ(run.models->embedderRequests, 0);
}

// One sample more than ten seconds forces a second window that is nearly all padding.
TEST(WindowDiarizer, WindowsAreTenSecondsZeroPaddedInOneBuffer) {
    Harness run;
    run.models->keepChunks = true;
    run.models->segments = [](std::span<const float>, int) {
        return std::vector<Frames>{windowFrames(rows, 3, {{0, 0, rows, 0.9f}})};
    };
    run.models->embed = [](std::span<const float>) { return axis(0); };
    const std::vector<float> track = countingTrack(160001);
    const auto segments = run.diarizer().voicedSegments(track, std::nullopt);
    ASSERT_EQ(run.models->chunks.size(), 2u);
    // Sample 160000 is left out here because it opens the second window.
    EXPECT_EQ(run.models->chunks[0], std::vector<float>(track.begin(), track.end() - 1));
    // One real sample, then 159999 zeros. If the buffer kept anything from the first window, its
    // counting values would show up here.
    std::vector<float> second(160000, 0.0f);
    second[0] = 160000.0f;
    EXPECT_EQ(run.models->chunks[1], second);
    // The second window's voice has only the one sample of audio: too little to embed.
    ASSERT_EQ(run.models->embedded.size(), 2u);
    // The scripted voice speaks in all 589 frames, but the clip ends where the track ends, so no
    // padding reaches the embedder.
    EXPECT_EQ(run.models->embedded[1], std::vector<float>{160000.0f});
    ASSERT_EQ(segments.size(), 1u);
    // Only the first window yields a segment, although both voices were handed to the embedder. It
    // ends at 589 * 0.016875 = 9.939375 s.
    EXPECT_EQ(segments[0].segment, (SpeakerSegment{SpeakerID::cluster(1), 0, rows * 0.016875}));
    EXPECT_EQ(segments[0].embedding, axis(0));
    // One loaded model serves both windows.
    EXPECT_EQ(run.models->loads, 1);
}

TEST(WindowDiarizer, AVoiceIsEmbeddedFromTheFramesWhereItSpeaksAlone) {
    // Voice 0 against voice 1 over stretches of 100 frames: 0.8 + 0.8 is no one alone, 0.8 + 0.6 both alone,
    // 0.9 + 0.3 voice 0 alone, 0.5 + 0.9 voice 1 alone (0.5 is not speaking). Voice 2 speaks in 10 frames
    // only and voice 3 in 11.
    Harness run;
    run.models->segments = [](std::span<const float>, int) {
        return std::vector<Frames>{windowFrames(rows, 4,
                                                {{0, 0, 100, 0.8f}, {1, 0, 100, 0.8f}, {0, 100, 200, 0.8f},
                                                 {1, 100, 200, 0.6f}, {0, 200, 300, 0.9f}, {1, 200, 300, 0.3f},
                                                 {0, 300, 400, 0.5f}, {1, 300, 400, 0.9f}, {2, 500, 510, 0.9f},
                                                 {3, 520, 531, 0.9f}})};
    };
    run.models->embed = [](std::span<const float>) { return axis(0); };
    const std::vector<float> track = countingTrack(160000);
    run.diarizer().voicedSegments(track, std::nullopt);
    // Four voices give three clips: the 10 frames of voice 2 fall short and the 11 of voice 3 are
    // enough.
    ASSERT_EQ(run.models->embedded.size(), 3u);
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    // Frames 100 to 300 times 270 samples. The first 100 frames drop out because voice 1 is as
    // loud, and frames 300 to 400 because 0.5 does not count as speaking.
    EXPECT_EQ(ranges(run.models->embedded[0]), (Ranges{{27000, 81000}}));
    // The two stretches where voice 1 is alone are joined into one clip, without the audio between
    // them.
    EXPECT_EQ(ranges(run.models->embedded[1]), (Ranges{{27000, 54000}, {81000, 108000}}));
    // 520 * 270 = 140400 and 531 * 270 = 143370.
    EXPECT_EQ(ranges(run.models->embedded[2]), (Ranges{{140400, 143370}}));
}

// The limit falls between 59 frames, 0.995625 s, and 60 frames, 1.0125 s. The other cases show
// that runs of different local voices are not merged, even when they touch or overlap and end up
// with the same speaker.
TEST(WindowDiarizer, SpansOfASecondOrMoreBecomeSegments) {
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        std::vector<std::pair<double, double>> segments; // start, end
    };
    // Seconds per frame, 270 / 16000.
    const double f = 0.016875;
    for (const Case& c : {
             Case{"59 frames make no span, 60 make one", {{0, 0, 59, 0.9f}, {0, 100, 160, 0.9f}}, {{100 * f, 160 * f}}},
             Case{"touching runs of two voices stay two segments",
                  {{0, 0, 100, 0.9f}, {1, 100, 200, 0.9f}},
                  {{0, 100 * f}, {100 * f, 200 * f}}},
             Case{"overlapping runs of two voices stay two segments",
                  {{0, 0, 100, 0.6f}, {1, 0, 100, 0.6f}},
                  {{0, 100 * f}, {0, 100 * f}}},
         }) {
        SCOPED_TRACE(c.name);
        Harness run;
        run.models->segments = [&](std::span<const float>, int) {
            return std::vector<Frames>{windowFrames(rows, 3, c.stretches)};
        };
        // Equal embeddings put every voice in one cluster, so the speaker cannot be what keeps the
        // segments apart.
        run.models->embed = [](std::span<const float>) { return axis(0); };
        const auto segments = run.diarizer().voicedSegments(std::vector<float>(160000, 0.1f), std::nullopt);
        ASSERT_EQ(segments.size(), c.segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].segment.speaker, SpeakerID::cluster(1));
            EXPECT_DOUBLE_EQ(segments[i].segment.start, c.segments[i].first);
            // Times are compared as doubles within a few units in the last place, since frame
            // number times frame length may round differently.
            EXPECT_DOUBLE_EQ(segments[i].segment.end, c.segments[i].second);
        }
    }
}

TEST(WindowDiarizer, ShortStretchesAtTheEndOfTheTrackGiveNoSpans) {
    // The last window holds 5199 samples: its voice's 100 frames give 5199 samples, too few to embed, though
    // the run lasts 1.6875 s; at 5200 samples it gives its span.
    for (const auto& [tail, expected] : {std::pair{5199, 1u}, {5200, 2u}}) {
        SCOPED_TRACE(tail);
        Harness run;
        run.models->segments = [](std::span<const float>, int) {
            return std::vector<Frames>{windowFrames(rows, 3, {{0, 0, 100, 0.9f}})};
        };
        run.models->embed = [](std::span<const float>) { return axis(0); };
        // The full first window gives one span in both cases, so the count rises from 1 to 2 only
        // if the short window gives its own. Its 100 frames would need 27000 samples, but the clip
        // stops at the end of the track.
        const auto segments =
            run.diarizer().voicedSegments(std::vector<float>(160000 + std::size_t(tail), 0.1f), std::nullopt);
        EXPECT_EQ(segments.size(), expected);
    }
}

TEST(WindowDiarizer, VoicesAreClusteredAndEachGetsAVoiceprint) {
    // Three windows: local voice 0 (A) speaks for 200 frames, local voice 1 (B) for the rest in the first two.
    // The track's value tells the embedder whose audio it is.
    Harness run;
    std::vector<float> track(480000, 1.0f);
    // Voice B starts at frame 200, sample 200 * 270 = 54000 of its window. The twos therefore fill
    // samples 54000 to 160000 and 214000 to 320000, and the rest of the track stays at one.
    for (std::size_t w = 0; w < 2; ++w)
        std::fill(track.begin() + std::ptrdiff_t(w * 160000 + 200 * 270), track.begin() + std::ptrdiff_t((w + 1) * 160000),
                  2.0f);
    run.models->segments = [](std::span<const float>, int call) {
        // Must match the layout of the track above: calls count from 0, and call 2, the last
        // window, has voice A alone.
        std::vector<Stretch> stretches = {{0, 0, 200, 0.9f}};
        if (call < 2)
            stretches.push_back({1, 200, rows, 0.9f});
        return std::vector<Frames>{windowFrames(rows, 3, stretches)};
    };
    // The first sample is enough to tell the voice, because a clip holds only frames where its
    // voice speaks alone and those frames share one value.
    run.models->embed = [](std::span<const float> samples) { return axis(samples[0] == 1.0f ? 0 : 1); };
    const auto result = run.diarizer().diarization(track, std::nullopt);
    const SpeakerID a = SpeakerID::cluster(1), b = SpeakerID::cluster(2);
    std::vector<SpeakerID> speakers;
    for (const auto& segment : result.segments)
        speakers.push_back(segment.speaker);
    // Segments come in time order, and a voice met again in a later window gets the speaker it had
    // before.
    EXPECT_EQ(speakers, (std::vector<SpeakerID>{a, b, a, b, a}));
    // The whole log is compared, so a second line would fail as well.
    EXPECT_EQ(run.logged, std::vector<std::string>{"Diarization produced 5 segments, 2 speakers"});
    ASSERT_EQ(result.voiceprints.size(), 2u);
    EXPECT_EQ(result.voiceprints.at(a).vector, axis(0));
    EXPECT_EQ(result.voiceprints.at(a).model, Voiceprint::currentModel);
    // Speech adds up over the windows: three turns of 200 frames, 3 * 3.375 = 10.125 s.
    EXPECT_NEAR(result.voiceprints.at(a).speech, 3 * 200 * 0.016875, 1e-9);
    EXPECT_EQ(result.voiceprints.at(b).vector, axis(1));
}

TEST(WindowDiarizer, TheMeetingApplicationsNamesKeepPeopleApart) {
    // One voice print for both windows; the application shows Anna in the first and Bert in the second.
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {{"1", "Anna", false, {}}, {"2", "Bert", false, {}}};
    // The voice speaks in frames 100 to 400 of both windows, which is 1.6875 to 6.75 s and 11.6875
    // to 16.75 s. The switch at 10.5 s leaves each turn wholly within one participant's time.
    activity.speaking = {{"1", 0, 10.5, {}, {}}, {"2", 10.5, 21, {}, {}}};
    activity.seen = {{0, 21}};
    // The run without activity is the control: it shows that the embeddings alone would join the
    // two turns.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named);
        Harness run;
        run.models->segments = [](std::span<const float>, int) {
            return std::vector<Frames>{windowFrames(rows, 3, {{0, 100, 400, 0.9f}})};
        };
        run.models->embed = [](std::span<const float>) { return axis(0); };
        const auto result =
            run.diarizer().diarization(std::vector<float>(320000, 0.1f), named ? std::optional(activity) : std::nullopt);
        ASSERT_EQ(result.segments.size(), 2u);
        // With names the second turn must become a speaker of its own, even though its embedding
        // equals the first one's.
        EXPECT_EQ(result.segments[1].speaker, SpeakerID::cluster(named ? 2 : 1));
    }
}

// Errors from loading or from segmentation reach the caller as they are, and a stop request turns
// into CancellationError, with no partial result in any of these cases.
TEST(WindowDiarizer, FailuresAndCancellationEndTheCall) {
    {
        Harness run;
        run.models->failLoading = true;
        EXPECT_THROW(run.diarizer().diarization(std::vector<float>(1000, 0.1f), std::nullopt), std::runtime_error);
    }
    {
        Harness run;
        // The return type is spelled out because a body that only throws would be deduced as void.
        run.models->segments = [](std::span<const float>, int) -> std::vector<Frames> {
            throw std::runtime_error("segmentation failed");
        };
        EXPECT_THROW(run.diarizer().diarization(std::vector<float>(1000, 0.1f), std::nullopt), std::runtime_error);
    }
    {
        Harness run;
        std::stop_source stop;
        run.models->segments = [&](std::span<const float>, int) {
            // The track spans three windows and the stop comes during the first. The hook itself
            // returns normally, so the exception has to come from the diarizer noticing the token.
            stop.request_stop();
            return std::vector<Frames>{};
        };
        EXPECT_THROW(run.diarizer().diarization(std::vector<float>(400000, 0.1f), std::nullopt, stop.get_token()),
                     CancellationError);
        // The summary line belongs to finished runs only.
        EXPECT_TRUE(run.logged.empty());
    }
    {
        // A window without frames is skipped.
        Harness run;
        run.models->segments = [](std::span<const float>, int call) {
            // Covers both ways of having no frames: the first window returns an empty list, the
            // later ones a list with one empty Frames.
            return call == 0 ? std::vector<Frames>{} : std::vector<Frames>{Frames{}};
        };
        EXPECT_TRUE(run.diarizer().diarization(std::vector<float>(400000, 0.1f), std::nullopt).segments.empty());
        // A run that finds nobody still counts as finished and logs its summary.
        EXPECT_EQ(run.logged, std::vector<std::string>{"Diarization produced 0 segments, 0 speakers"});
    }
}

// The scripted segmentation over espeak-ng's two voices, embedded by the tiny generated ReDimNet either a clip
// at a time or in the embedder's batches.
class SpokenTrackModels : public WindowDiarizer::Models {
public:
    SpokenTrackModels(std::shared_ptr<VoiceEmbedder> embedder, bool batches)
        : embedder_(std::move(embedder)), batches_(batches) {}
    std::unique_ptr<WindowDiarizer::SegmentationModel> segmentationModel(std::stop_token) override {
        struct Model : WindowDiarizer::SegmentationModel {
            // Starts at zero in each new model, so two runs that each get their own model see the
            // same sequence of turns.
            int calls = 0;
            std::vector<Frames> segments(std::span<const float>) override {
                // The first voice, the second, and in every third window a short turn of the first again.
                std::vector<Stretch> stretches = {{0, 0, 290, 0.9f}, {1, 300, rows, 0.9f}};
                // True for calls 2, 5, 8 and so on. The short turn of 70 frames lasts 1.18125 s,
                // just long enough for a span.
                if (calls++ % 3 == 2)
                    stretches = {{0, 0, 70, 0.9f}, {1, 300, rows, 0.9f}};
                return {windowFrames(rows, 3, stretches)};
            }
        };
        return std::make_unique<Model>();
    }
    std::shared_ptr<WindowDiarizer::Embedder> embedder() override {
        // Overrides only the single clip call and leaves embeddings to the base class, which makes
        // it the reference that Batches is compared with.
        struct OneAtATime : WindowDiarizer::Embedder {
            std::shared_ptr<VoiceEmbedder> embedder;
            std::optional<std::vector<float>> embedding(std::span<const float> samples, std::stop_token stop) override {
                return embedder->embedding(samples, VoiceEmbedder::Range{0, samples.size()}, stop);
            }
        };
        struct Batches : OneAtATime {
            std::vector<std::optional<std::vector<float>>> embeddings(std::span<const std::span<const float>> clips,
                                                                      std::stop_token stop) override {
                return embedder->embeddings(clips, stop);
            }
        };
        // Both branches convert to a pointer to OneAtATime, through which the shared embedder
        // field is set. The object made stays a Batches where that was chosen, so its override is
        // the one called.
        auto result = batches_ ? std::make_shared<Batches>() : std::make_shared<OneAtATime>();
        result->embedder = embedder_;
        return result;
    }

private:
    std::shared_ptr<VoiceEmbedder> embedder_;
    bool batches_;
};

TEST(WindowDiarizer, BatchedEmbeddingsGiveTheSameSpeakersAsOneClipAtATime) {
    VoiceEmbedder::Environment environment;
    environment.modelURL = test::numpyOutput("redimnet_tiny", "Diarization") / "pooling";
    environment.loader = [](const std::filesystem::path& url, ComputeUnits) -> std::unique_ptr<VoiceEmbedder::Network> {
        return ReDimNet::load(url);
    };
    VoiceEmbedder::Table table(environment);
    // One embedder serves all the runs below, so its clip count keeps adding up across them.
    const auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    // Six windows, each the first voice then the second, from sentences of their own.
    const auto& far = test::generated::farTexts();
    const auto& near = test::generated::nearTexts();
    std::vector<float> track(6 * 160000, 0.0f);
    for (std::size_t w = 0; w < 6; ++w) {
        const auto a = test::generated::spoken(far[w], "en-us", 165, 0.1f);
        const auto b = test::generated::spoken(near[w], "en+f3", 170, 0.1f, 1.1);
        // Cut to the 290 frames in which the script has the first voice speak, 78300 samples. The
        // second voice starts at sample 81000, so the two never overlap, and a shorter sentence
        // leaves silence after it.
        std::copy_n(a.begin(), std::min<std::size_t>(a.size(), 290 * 270), track.begin() + std::ptrdiff_t(w * 160000));
        // 289 frames from frame 300 on end at 81000 + 78030 = 159030, inside the window, so the
        // copy stays within the track even for the last one.
        std::copy_n(b.begin(), std::min<std::size_t>(b.size(), 289 * 270),
                    track.begin() + std::ptrdiff_t(w * 160000 + 300 * 270));
    }
    // Builds new models for each call, so the scripted window count starts again.
    const auto diarize = [&](bool batches) {
        return WindowDiarizer({std::make_shared<SpokenTrackModels>(embedder, batches), [](const std::string&) {}})
            .diarization(track, std::nullopt);
    };
    const auto alone = diarize(false);
    // Has to be read before the batched run, which raises the same counter.
    const std::int64_t clipsAlone = embedder->counts().clips;
    const auto batched = diarize(true);
    // The batched run must embed exactly as many clips as the first, none skipped or done twice.
    EXPECT_EQ(embedder->counts().clips, 2 * clipsAlone);
    // Keeps the comparisons below from passing on two results that are both empty or nearly so.
    ASSERT_GE(alone.segments.size(), 6u);
    // Speakers and times must match exactly, while the voiceprints below may differ by rounding,
    // as sums done in batches need not agree to the last bit.
    EXPECT_EQ(batched.segments, alone.segments);
    ASSERT_EQ(batched.voiceprints.size(), alone.voiceprints.size());
    for (const auto& [speaker, print] : alone.voiceprints) {
        ASSERT_TRUE(batched.voiceprints.count(speaker)) << speaker.rawValue;
        const auto& other = batched.voiceprints.at(speaker).vector;
        ASSERT_EQ(other.size(), print.vector.size());
        for (std::size_t i = 0; i < other.size(); ++i)
            EXPECT_NEAR(other[i], print.vector[i], 1e-5f);
    }
    // The voice activity over windows a second apart, its clips embedded ahead in batches or one at a time.
    const auto measure = [&](bool batches) {
        return WindowDiarizer({std::make_shared<SpokenTrackModels>(embedder, batches), [](const std::string&) {}})
            .voiceActivity(track, alone.voiceprints, 2, 1.0, {});
    };
    const VoiceActivity activityAlone = measure(false), activityBatched = measure(true);
    ASSERT_FALSE(activityAlone.speakers.empty());
    // The scores are compared by position, which means something only if the speakers stand in the
    // same order.
    ASSERT_EQ(activityBatched.speakers, activityAlone.speakers);
    ASSERT_EQ(activityBatched.scores.size(), activityAlone.scores.size());
    for (std::size_t i = 0; i < activityAlone.scores.size(); ++i)
        ASSERT_NEAR(activityBatched.scores[i], activityAlone.scores[i], 1e-5f) << i;
    for (std::size_t i = 0; i < activityAlone.strangers.size(); ++i)
        ASSERT_NEAR(activityBatched.strangers[i], activityAlone.strangers[i], 1e-5f) << i;
}

} // namespace
} // namespace corvanel
