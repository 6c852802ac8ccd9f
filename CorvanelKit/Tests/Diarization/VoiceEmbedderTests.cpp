/*
 * Tests how VoiceEmbedder cuts audio into pieces, runs its network on them, averages the results
 * and manages the loaded model. Most tests take an embedder from the fixture's Table, whose loader
 * hands out scripted networks; the outputs to give and the calls received live in one shared
 * Script, which outlasts each network. Time moves only when a test advances the manual clock, so
 * idle unloading can be stepped through exactly. The pure helpers for pieces and weighted means
 * are called directly, and one test runs a small real network to compare batched with single
 * results.
 */
#include "CorvanelKit/Diarization/VoiceEmbedder.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <atomic>
#include <cmath>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <thread>

namespace corvanel {
namespace {

using Embedding = VoiceEmbedder::Embedding;
using SampleRange = VoiceEmbedder::Range;

// A network that answers from a script, one output per run, and records the frame counts it saw.
struct Script {
    // Guards the queue and the three vectors, which the network may touch on another thread than
    // the test's. The two counters are atomic instead, because the loader changes them without
    // taking this lock.
    std::mutex mutex;
    std::deque<std::vector<float>> outputs;
    std::vector<std::size_t> frames;
    // Number of feature values passed in each run, which should be that run's frames times
    // melBands.
    std::vector<std::size_t> featureSizes;
    std::vector<std::size_t> batchFrames; // the frames of each batch, added up
    // Counts attempts, including those that throw.
    std::atomic<int> loads{0};
    // How many of the next loads throw before loading works again.
    std::atomic<int> failuresLeft{0};
};

// Holds no state but the pointer to the script, so a network loaded after a let-go carries on with
// the same outputs and records.
class ScriptedNetwork : public VoiceEmbedder::Network {
public:
    explicit ScriptedNetwork(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    std::vector<float> embedding(std::span<const float> features, std::size_t frames) override {
        std::lock_guard lock(script_->mutex);
        script_->frames.push_back(frames);
        script_->featureSizes.push_back(features.size());
        // With the script used up, a unit vector is returned, so tests that only count runs or
        // loads need not queue any output.
        if (script_->outputs.empty())
            return {1.0f, 0.0f, 0.0f};
        auto output = script_->outputs.front();
        script_->outputs.pop_front();
        return output;
    }

    std::vector<std::vector<float>> embeddings(std::span<const Input> batch) override {
        std::size_t frames = 0;
        for (const Input& input : batch)
            frames += input.frames;
        {
            // The lock ends with this block, before the base class is called: the base answers
            // through embedding(), which takes the same non-recursive mutex and would deadlock if
            // it were still held.
            std::lock_guard lock(script_->mutex);
            script_->batchFrames.push_back(frames);
        }
        return Network::embeddings(batch);
    }

private:
    std::shared_ptr<Script> script_;
};

class VoiceEmbedderTest : public ::testing::Test {
protected:
    // The table is declared last, so the folder, clock and script that environment() reads already
    // exist here, and the table is destroyed before them.
    VoiceEmbedderTest() : table(environment()) {}

    VoiceEmbedder::Environment environment() {
        // The folder stays empty, since the scripted loader ignores its path, but it has to exist:
        // making an embedder for an absent folder throws before the loader is called.
        std::filesystem::create_directory(folder.path() / VoiceEmbedder::modelFolderName);
        VoiceEmbedder::Environment result;
        result.modelURL = folder.path() / VoiceEmbedder::modelFolderName;
        result.clock = clock.get();
        // Copies the shared pointer rather than capturing the fixture, so the loader and its
        // networks keep the script alive themselves.
        result.loader = [script = script](const std::filesystem::path&, ComputeUnits) {
            // Counted before the failure check, so a load that throws shows up in the total too.
            ++script->loads;
            if (script->failuresLeft > 0) {
                --script->failuresLeft;
                throw std::runtime_error("the model could not be loaded");
            }
            return std::make_unique<ScriptedNetwork>(script);
        };
        return result;
    }

    // Replaces whatever is still queued, so outputs left over from one case can't leak into the
    // next.
    void say(std::vector<std::vector<float>> outputs) {
        std::lock_guard lock(script->mutex);
        script->outputs.assign(outputs.begin(), outputs.end());
    }
    void advance(double seconds) {
        clock->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    }
    // The let-go wakes on a thread of its own and queues its work; wait until it has run, as long as it takes.
    static bool lets(VoiceEmbedder& embedder) {
        // Each round sleeps for at least a millisecond, so this gives up only after ten seconds or
        // more. The manual clock plays no part in the wait.
        for (int round = 0; round < 10000; ++round) {
            if (!embedder.counts().loaded)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::vector<std::size_t> framesSeen() {
        // Returns a copy made under the lock, which the caller can keep and compare while later
        // runs append to the original.
        std::lock_guard lock(script->mutex);
        return script->frames;
    }

    static std::vector<float> noise(std::size_t count, unsigned seed = 1) {
        // A fixed seed gives the same samples on each run; a different seed gives a different
        // signal of the same loudness.
        std::mt19937 random(seed);
        std::normal_distribution<float> normal(0.0f, 0.1f);
        std::vector<float> samples(count);
        for (float& x : samples)
            x = normal(random);
        return samples;
    }

    test::TemporaryFolder folder;
    std::unique_ptr<ManualContinuousClock> clock = std::make_unique<ManualContinuousClock>();
    std::shared_ptr<Script> script = std::make_shared<Script>();
    VoiceEmbedder::Table table;
};

void expectEmbedding(const std::optional<Embedding>& actual, std::vector<float> expected) {
    // A failed ASSERT leaves only this helper, not the test that called it. The size check comes
    // before the loop so that no index runs past the actual embedding.
    ASSERT_TRUE(actual.has_value());
    ASSERT_EQ(actual->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR((*actual)[i], expected[i], 1e-6f) << "element " << i;
}

TEST(VoiceEmbedderPieces, CutsStretchesIntoNearlyEqualPieces) {
    struct Case {
        SampleRange range;
        std::vector<std::size_t> lengths;
    };
    // A stretch takes as few pieces as keep each at 160000 samples or under, and the last piece
    // absorbs the remainder. For 479999 samples that is three pieces: 479999 / 3 = 159999, twice,
    // and then 160001 for the last, which may go slightly over.
    for (const Case& c : {Case{{0, 0}, {}}, Case{{7, 7}, {}}, Case{{0, 5000}, {5000}}, Case{{0, 160000}, {160000}},
                          Case{{0, 160001}, {80000, 80001}}, Case{{0, 479999}, {159999, 159999, 160001}},
                          Case{{1000, 321000}, {160000, 160000}}}) {
        SCOPED_TRACE(std::to_string(c.range.start) + "–" + std::to_string(c.range.end));
        const auto pieces = VoiceEmbedder::pieces(c.range);
        ASSERT_EQ(pieces.size(), c.lengths.size());
        // Follows the expected start of the next piece, which shows that the pieces join without
        // gap or overlap from the start of the range to its end.
        std::size_t at = c.range.start;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].start, at);
            EXPECT_EQ(pieces[i].length(), c.lengths[i]);
            at = pieces[i].end;
        }
        if (!pieces.empty()) {
            EXPECT_EQ(pieces.back().end, c.range.end);
        }
    }
}

TEST(VoiceEmbedderWeightedMean, WeighsPresentEmbeddingsAndNormalises) {
    using Pairs = std::vector<std::pair<std::optional<Embedding>, double>>;
    struct Case {
        const char* name;
        Pairs pairs;
        std::optional<std::vector<float>> expected;
    };
    const float s = 1.0f / std::sqrt(2.0f);
    // Missing embeddings drop out with their weight, and the sum is scaled to length one. With
    // weights 3 and 4 the sum is (3, 4), its length 5, and the result (0.6, 0.8). Opposite vectors
    // sum to zero, which has no direction, so the result is empty rather than a division by zero.
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"only nones", {{std::nullopt, 3}, {std::nullopt, 1}}, std::nullopt},
        {"one of two missing", {{std::nullopt, 5}, {Embedding{0, 2, 0}, 1}}, std::vector<float>{0, 1, 0}},
        {"equal weights", {{Embedding{1, 0}, 2}, {Embedding{0, 1}, 2}}, std::vector<float>{s, s}},
        {"weights count", {{Embedding{1, 0}, 3}, {Embedding{0, 1}, 4}}, std::vector<float>{0.6f, 0.8f}},
        {"opposites cancel", {{Embedding{1, 0}, 1}, {Embedding{-1, 0}, 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mean = VoiceEmbedder::weightedMean(c.pairs);
        if (!c.expected) {
            EXPECT_FALSE(mean.has_value());
        } else {
            expectEmbedding(mean, *c.expected);
        }
    }
}

TEST_F(VoiceEmbedderTest, PieceRunsOnAMultipleOfFourFrames) {
    auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    struct Case {
        std::size_t samples;
        bool embedded;
        std::size_t frames;
    };
    // The network gets the frame count rounded down to a multiple of four: 5520 samples make 34
    // frames and run as 32, and 160000 make 999 and run as 996. With 5199 samples there are 31
    // frames, fewer than the 32 needed, and the network isn't run.
    for (const Case& c : {Case{5199, false, 0}, Case{5200, true, 32}, Case{5520, true, 32}, Case{5840, true, 36},
                          Case{160000, true, 996}}) {
        SCOPED_TRACE(c.samples);
        // The record grows over all cases, so each case looks only at what was added after this
        // point.
        const auto before = framesSeen().size();
        const auto result = embedder->embedding(noise(c.samples));
        EXPECT_EQ(result.has_value(), c.embedded);
        const auto frames = framesSeen();
        if (c.embedded) {
            ASSERT_EQ(frames.size(), before + 1);
            EXPECT_EQ(frames.back(), c.frames);
            // featureSizes is read directly, so the lock is taken here; framesSeen() has already
            // released its own.
            std::lock_guard lock(script->mutex);
            EXPECT_EQ(script->featureSizes.back(), c.frames * VoiceEmbedder::melBands);
        } else {
            EXPECT_EQ(frames.size(), before);
        }
    }
}

TEST_F(VoiceEmbedderTest, UnusableOutputGivesNoEmbedding) {
    auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> output;
        std::optional<std::vector<float>> expected;
    };
    // An output is scaled to length one, as (3, 0, 4) / 5 = (0.6, 0, 0.8). It counts as no
    // embedding if it is empty, holds a NaN or an infinity, or is so short that scaling would only
    // magnify noise.
    const std::vector<Case> cases = {
        {"usable", {3, 0, 4}, std::vector<float>{0.6f, 0, 0.8f}},
        {"all zeros", {0, 0, 0}, std::nullopt},
        {"below the smallest norm", {1e-7f, 0, 0}, std::nullopt},
        {"not a number", {1, nan, 0}, std::nullopt},
        {"infinite", {infinity, 0, 0}, std::nullopt},
        {"missing", {}, std::nullopt},
    };
    // Long enough for one run, so a missing result can only come from the output itself.
    const auto samples = noise(6000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        say({c.output});
        const auto result = embedder->embedding(samples);
        if (c.expected) {
            expectEmbedding(result, *c.expected);
        } else {
            EXPECT_FALSE(result.has_value());
        }
    }
}

TEST_F(VoiceEmbedderTest, StretchAveragesItsPiecesByLength) {
    auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    const auto samples = noise(480000);
    struct Case {
        const char* name;
        SampleRange range;
        std::vector<std::vector<float>> outputs;
        std::size_t runs;
        std::optional<std::vector<float>> expected;
    };
    // Pieces are weighted by their length, and a piece without an embedding is left out. In the
    // last case two pieces of 159999 samples agree, so their axis weighs 319998 against 160001 for
    // the other, before scaling to length one. A range of 5199 samples is refused without a run,
    // while 5200 samples are enough wherever the range starts.
    const std::vector<Case> cases = {
        {"too short", {100, 5299}, {}, 0, std::nullopt},
        {"shortest", {100, 5300}, {{0, 2, 0}}, 1, std::vector<float>{0, 1, 0}},
        {"one piece of two without embedding", {0, 160001}, {{0, 0, 0}, {0, 0, 5}}, 2, std::vector<float>{0, 0, 1}},
        {"no piece with embedding", {0, 320000}, {{0, 0, 0}, {0, 0, 0}}, 2, std::nullopt},
        {"three pieces", {0, 479999}, {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3,
         std::vector<float>{319998.0f / std::hypot(319998.0f, 160001.0f), 160001.0f / std::hypot(319998.0f, 160001.0f), 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        say(c.outputs);
        const auto before = framesSeen().size();
        const auto result = embedder->embedding(samples, c.range);
        // Pieces whose output is unusable still count as runs: the network has to answer before
        // its output can be turned down.
        EXPECT_EQ(framesSeen().size() - before, c.runs);
        if (c.expected) {
            expectEmbedding(result, *c.expected);
        } else {
            EXPECT_FALSE(result.has_value());
        }
    }
    // A range ending one sample past the 480000 available is refused with an exception, not
    // shortened to fit.
    EXPECT_THROW(embedder->embedding(samples, SampleRange{0, 480001}), std::out_of_range);
}

TEST_F(VoiceEmbedderTest, HalvesRunTheModelAsFewTimesAsTheyCan) {
    auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    const auto samples = noise(200000);
    const float s = 1.0f / std::sqrt(2.0f);
    struct Case {
        std::size_t length;
        std::vector<std::vector<float>> outputs;
        std::vector<std::size_t> frames;
        std::optional<std::vector<float>> whole, first, second;
    };
    // A whole of 200000 samples is cut into two pieces of 100000, which are also its halves, so
    // two runs serve all three results. At 100000 samples the whole fits one piece and the halves
    // need runs of their own, three in all. Halves of 8000 samples have 4000 each, below the
    // shortest stretch, so only the whole is run, on 49 frames rounded down to 48.
    const std::vector<Case> cases = {
        // Two pieces that are the halves: the whole is their 1:1 mean.
        {200000, {{1, 0}, {0, 1}}, {624, 624}, std::vector<float>{s, s}, std::vector<float>{1, 0}, std::vector<float>{0, 1}},
        {100000, {{1, 0}, {0, 1}, {0, 2}}, {624, 312, 312}, std::vector<float>{1, 0}, std::vector<float>{0, 1},
         std::vector<float>{0, 1}},
        {8000, {{0, 3}}, {48}, std::vector<float>{0, 1}, std::nullopt, std::nullopt},
        {5000, {}, {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        say(c.outputs);
        const auto before = framesSeen().size();
        const auto halves = embedder->embeddingWithHalves(samples, SampleRange{0, c.length});
        const auto frames = framesSeen();
        EXPECT_EQ(std::vector<std::size_t>(frames.begin() + std::ptrdiff_t(before), frames.end()), c.frames);
        // Pairs each result with its expectation by address, so one loop checks all three without
        // copying the vectors.
        for (const auto& [actual, expected] : {std::pair{&halves.whole, &c.whole}, std::pair{&halves.first, &c.first},
                                               std::pair{&halves.second, &c.second}}) {
            if (*expected) {
                expectEmbedding(*actual, **expected);
            } else {
                EXPECT_FALSE(actual->has_value());
            }
        }
    }
}

TEST_F(VoiceEmbedderTest, WholeWithoutEmbeddingSkipsTheHalves) {
    auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    // Only one output is queued. Had the halves been run, the fallback unit vector would have
    // given them embeddings, and the run count would be three.
    say({{0, 0, 0}});
    const auto halves = embedder->embeddingWithHalves(noise(100000), SampleRange{0, 100000});
    EXPECT_FALSE(halves.whole || halves.first || halves.second);
    EXPECT_EQ(framesSeen().size(), 1u);
}

TEST_F(VoiceEmbedderTest, CancelledCallerRunsNothing) {
    auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    std::stop_source stop;
    // Requested before either call, so both overloads must look at the token before they reach the
    // network.
    stop.request_stop();
    const auto samples = noise(20000);
    EXPECT_THROW(embedder->embedding(samples, stop.get_token()), CancellationError);
    EXPECT_THROW(embedder->embedding(samples, SampleRange{0, 20000}, stop.get_token()), CancellationError);
    EXPECT_TRUE(framesSeen().empty());
}

TEST_F(VoiceEmbedderTest, GpuModelIsLetGoAfterFiveIdleSecondsAndLoadedAgain) {
    test::LogLines log;
    auto embedder = table.shared(VoiceEmbedder::Processor::gpu);
    const auto piece = noise(5200);
    // Time 0 of the idle count. The next run, at 3.0 s, moves the deadline to 8.0 s: at 7.9 s the
    // model is still loaded, and at 8.0 s it goes.
    ASSERT_TRUE(embedder->embedding(piece));
    advance(3.0);
    ASSERT_TRUE(embedder->embedding(piece)); // moves the let-go on
    advance(4.9);
    EXPECT_TRUE(embedder->counts().loaded);
    advance(0.1);
    ASSERT_TRUE(lets(*embedder));
    auto counts = embedder->counts();
    // Letting go also forgets the last length, so the first run after a reload has nothing to
    // differ from.
    EXPECT_FALSE(counts.lastFrames.has_value());
    // A further minute adds no second line to the log, because there is no loaded model left to
    // let go of.
    advance(60.0);
    EXPECT_EQ(log.starting("speakers: let go"),
              std::vector<std::string>{"speakers: let go of the voice model after 2 clips, loaded 1 times"});

    // The same embedder object loads its model again on demand, and its clip and load counts carry
    // on from before.
    ASSERT_TRUE(embedder->embedding(piece));
    counts = embedder->counts();
    EXPECT_TRUE(counts.loaded);
    EXPECT_EQ(counts.loads, 2);
    EXPECT_EQ(counts.clips, 3);
    EXPECT_EQ(script->loads, 2);
}

TEST_F(VoiceEmbedderTest, GpuModelReloadsOnTheSixtyFourthLengthChange) {
    auto embedder = table.shared(VoiceEmbedder::Processor::gpu);
    // 5200 samples run as 32 frames and 5840 as 36, so alternating between them changes the length
    // on every run.
    const auto short32 = noise(5200), long36 = noise(5840);
    ASSERT_TRUE(embedder->embedding(short32));
    ASSERT_TRUE(embedder->embedding(short32)); // the same length never counts
    // Odd steps use the long piece and even ones the short, so steps 1 to 63 are 63 changes and
    // end on the long piece, which makes the short one after the loop a change again.
    for (int change = 1; change < 64; ++change)
        ASSERT_TRUE(embedder->embedding(change % 2 ? long36 : short32));
    auto counts = embedder->counts();
    EXPECT_EQ(counts.lengthChanges, 63);
    EXPECT_EQ(counts.loads, 1);
    ASSERT_TRUE(embedder->embedding(short32)); // the 64th change
    counts = embedder->counts();
    // The reload starts the count at zero again and the run still gives its embedding, so the
    // caller doesn't notice it.
    EXPECT_EQ(counts.lengthChanges, 0);
    EXPECT_EQ(counts.loads, 2);
    EXPECT_TRUE(counts.loaded);
    EXPECT_EQ(counts.lastFrames, std::optional<std::size_t>(32));
}

TEST_F(VoiceEmbedderTest, StandardEmbedderKeepsItsModelThroughLengthChanges) {
    // The speaker step of an hour's call changes length on nearly every stretch: a reload each 64 of them
    // read the whole model again several times a pass.
    EXPECT_EQ(VoiceEmbedder::Environment::standard().lengthChangesBeforeReload, 0);
    VoiceEmbedder::Environment never = environment();
    // Zero switches the reload off instead of asking for one at every change.
    never.lengthChangesBeforeReload = 0;
    VoiceEmbedder::Table ours(never);
    auto embedder = ours.shared(VoiceEmbedder::Processor::gpu);
    const auto short32 = noise(5200), long36 = noise(5840);
    // The first of the 200 runs has no earlier length to differ from, which leaves 199 changes.
    for (int run = 0; run < 200; ++run)
        ASSERT_TRUE(embedder->embedding(run % 2 ? long36 : short32));
    auto counts = embedder->counts();
    EXPECT_EQ(counts.loads, 1);
    EXPECT_EQ(counts.lengthChanges, 199);
    EXPECT_EQ(script->loads, 1);
    // The idle let-go still frees the memory between passes.
    advance(5.0);
    ASSERT_TRUE(lets(*embedder));
}

TEST_F(VoiceEmbedderTest, CpuModelStaysLoadedAndCountsNoChanges) {
    auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    const auto short32 = noise(5200), long36 = noise(5840);
    // 70 alternating runs hold 69 changes, more than the 64 at which the fixture's GPU embedder
    // reloads, so a CPU embedder that counted them would show it here.
    for (int run = 0; run < 70; ++run)
        ASSERT_TRUE(embedder->embedding(run % 2 ? long36 : short32));
    // Nothing waits on the clock, so a CPU embedder sets no let-go at all, and the ten minutes
    // that follow can't unload it.
    EXPECT_EQ(clock->sleepers(), 0u);
    advance(600.0);
    const auto counts = embedder->counts();
    EXPECT_TRUE(counts.loaded);
    EXPECT_EQ(counts.lengthChanges, 0);
    EXPECT_EQ(counts.loads, 1);
    EXPECT_EQ(counts.clips, 70);
}

TEST_F(VoiceEmbedderTest, CallersOfOneProcessorShareOneEmbedderAndOneLoad) {
    std::shared_ptr<VoiceEmbedder> a, b;
    // Two threads ask at once; whichever comes first, both must get the same embedder from a
    // single load. The joins come before a and b are read, as the threads write them without a
    // lock.
    std::thread first([&] { a = table.shared(VoiceEmbedder::Processor::gpu); });
    std::thread second([&] { b = table.shared(VoiceEmbedder::Processor::gpu); });
    first.join();
    second.join();
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->usesGPU());
    // The load has happened though nothing has been embedded yet: making an embedder loads its
    // model.
    EXPECT_EQ(script->loads, 1);
    const auto cpu = table.shared(VoiceEmbedder::Processor::cpu);
    EXPECT_NE(cpu, a);
    EXPECT_FALSE(cpu->usesGPU());
    EXPECT_EQ(script->loads, 2);
}

TEST_F(VoiceEmbedderTest, FailedMakingIsTriedAgain) {
    // The first load throws and the second works. The table must not remember the failed making,
    // or the second request would fail as well; once made, the embedder is kept and handed out
    // again.
    script->failuresLeft = 1;
    EXPECT_THROW(table.shared(VoiceEmbedder::Processor::gpu), std::runtime_error);
    const auto embedder = table.shared(VoiceEmbedder::Processor::gpu);
    EXPECT_TRUE(embedder);
    EXPECT_EQ(script->loads, 2);
    EXPECT_EQ(table.shared(VoiceEmbedder::Processor::gpu), embedder);
}

TEST_F(VoiceEmbedderTest, ReloadFailureReachesTheCallerAndTheNextRunTriesAgain) {
    auto embedder = table.shared(VoiceEmbedder::Processor::gpu);
    const auto piece = noise(5200);
    ASSERT_TRUE(embedder->embedding(piece));
    advance(5.0);
    // Waits until the model is really gone, since otherwise the next run would use the loaded one
    // and never reach the failing load.
    ASSERT_TRUE(lets(*embedder));
    script->failuresLeft = 1;
    EXPECT_THROW(embedder->embedding(piece), std::runtime_error);
    EXPECT_FALSE(embedder->counts().loaded);
    EXPECT_TRUE(embedder->embedding(piece));
    // The embedder counts only loads that worked: the first and the last. The script saw three
    // attempts.
    EXPECT_EQ(embedder->counts().loads, 2);
}

TEST(VoiceEmbedderMaking, MissingModelFolderIsFileNotFound) {
    // Unlike the fixture, this test doesn't create the model folder, so the path in the
    // environment leads nowhere.
    test::TemporaryFolder folder;
    VoiceEmbedder::Environment environment;
    environment.modelURL = folder.path() / VoiceEmbedder::modelFolderName;
    int loads = 0;
    environment.loader = [&](const std::filesystem::path&, ComputeUnits) -> std::unique_ptr<VoiceEmbedder::Network> {
        ++loads;
        return nullptr;
    };
    VoiceEmbedder::Table table(environment);
    try {
        table.shared(VoiceEmbedder::Processor::cpu);
        FAIL() << "made an embedder without a model";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
        EXPECT_EQ(error.path(), environment.modelURL);
    }
    // The folder is checked before the loader is called, so the caller gets a FileError with the
    // path rather than whatever a loader makes of a missing folder.
    EXPECT_EQ(loads, 0);
}

TEST_F(VoiceEmbedderTest, StretchesGoInBatchesOfBoundedFramesAndComeBackInTheirOrder) {
    // Twenty stretches of one piece each, the third too short, and one of two pieces: each output lands on
    // its own stretch, a stretch of two pieces averages its two, and no batch passes the cap.
    const auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    std::vector<std::vector<float>> samples;
    for (std::size_t k = 0; k < 20; ++k)
        samples.push_back(noise(k == 2 ? VoiceEmbedder::shortestStretch - 1 : 160000, unsigned(k + 1)));
    samples.push_back(noise(200000, 99));
    std::vector<std::vector<float>> outputs;
    // Each output is a unit vector along its own axis, so a result shows which run it came from.
    // There are 21: one for each of the 19 usable single pieces and two for the last stretch.
    for (std::size_t k = 0; k < 21; ++k) {
        std::vector<float> output(24, 0.0f);
        output[k] = 1.0f;
        outputs.push_back(output);
    }
    say(outputs);
    // These spans only view the sample vectors, so samples must not grow or go away until
    // embeddings() has returned.
    const std::vector<std::span<const float>> stretches(samples.begin(), samples.end());
    const auto result = embedder->embeddings(stretches);
    ASSERT_EQ(result.size(), stretches.size());
    EXPECT_FALSE(result[2]);
    // Stretch 2 is too short and uses up no output, so later stretches take the output one place
    // earlier: stretch 3 gets output 2.
    for (std::size_t k = 0; k < 20; ++k)
        if (k != 2)
            expectEmbedding(result[k], outputs[k < 2 ? k : k - 1]);
    std::vector<float> both(24, 0.0f);
    // The last stretch is cut into two equal pieces of 100000 samples, so outputs 19 and 20 weigh
    // the same.
    both[19] = both[20] = float(1 / std::sqrt(2.0));
    expectEmbedding(result[20], both);
    const std::vector<std::size_t> batches = script->batchFrames;
    ASSERT_EQ(batches.size(), 2u);
    for (std::size_t frames : batches)
        EXPECT_LE(frames, VoiceEmbedder::batchFrames);
    // Clips are counted by piece, not by stretch: 19 single pieces and two of the last stretch.
    EXPECT_EQ(embedder->counts().clips, 21);
    // None asked: nothing runs.
    EXPECT_TRUE(embedder->embeddings({}).empty());
    EXPECT_EQ(script->batchFrames.size(), 2u);
}

// Runs a real network, as a scripted one can't show whether padding or neighbours in a batch
// disturb a result.
TEST(VoiceEmbedderBatches, GiveWhatOneStretchAtATimeGivesOnTheTinyNetwork) {
    VoiceEmbedder::Environment environment;
    environment.modelURL = test::numpyOutput("redimnet_tiny", "Diarization") / "pooling";
    environment.loader = [](const std::filesystem::path& url, ComputeUnits) -> std::unique_ptr<VoiceEmbedder::Network> {
        return ReDimNet::load(url);
    };
    VoiceEmbedder::Table table(environment);
    const auto embedder = table.shared(VoiceEmbedder::Processor::cpu);
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    // Lengths: one piece, barely a stretch, two pieces, silence, a short one, ten seconds.
    std::vector<std::vector<float>> samples;
    for (const std::size_t length : {48000, 5200, 200000, 32000, 3000, 160000}) {
        std::vector<float> s(length);
        for (float& x : s)
            x = normal(random);
        samples.push_back(std::move(s));
    }
    std::fill(samples[3].begin(), samples[3].end(), 0.0f);
    const std::vector<std::span<const float>> stretches(samples.begin(), samples.end());
    const auto batched = embedder->embeddings(stretches);
    ASSERT_EQ(batched.size(), stretches.size());
    float largest = 0;
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        SCOPED_TRACE(k);
        // The reference for each stretch: the same samples through the single call, which cuts the
        // 200000 samples into two pieces as well.
        const auto alone = embedder->embedding(stretches[k], SampleRange{0, stretches[k].size()});
        // Both ways must agree on which stretches have no embedding, not just on the values of
        // those that have one.
        ASSERT_EQ(batched[k].has_value(), alone.has_value());
        if (!alone)
            continue;
        ASSERT_EQ(batched[k]->size(), alone->size());
        for (std::size_t i = 0; i < alone->size(); ++i)
            largest = std::max(largest, std::abs((*batched[k])[i] - (*alone)[i]));
    }
    // The 3000 samples at index 4 are below the shortest stretch, so the comparison above has seen
    // at least one empty result.
    EXPECT_FALSE(batched[4]);
    EXPECT_LE(largest, 1e-5f);
}

} // namespace
} // namespace corvanel
