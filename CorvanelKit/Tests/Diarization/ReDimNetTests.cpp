/*
 * Runs the speaker embedding network on model folders and compares its output with numpy reference
 * embeddings, with other thread counts, and across repeated and batched runs. Features are 72
 * bands by frames, stored band after band, so the tests that cut or pad clips copy them one band
 * at a time. Thread counts and reruns are held to exact equality, whereas the reference and the
 * batch against single clips get a small tolerance. The last two tests feed broken folders and
 * configs, check the error code and a telling piece of the message, and end on a config that is
 * accepted.
 */
#include "CorvanelKit/Diarization/ReDimNet.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

std::filesystem::path tinyModels() { return test::numpyOutput("redimnet_tiny", "Diarization"); }

TEST(ReDimNet, TinyNetworksMatchNumpy) {
    const auto reference = SafetensorsFile::open(tinyModels() / "reference.safetensors");
    auto pool = std::make_shared<ThreadPool>(3);
    for (const char* name : {"pooling", "plain", "convnext", "long", "full", "wide"}) {
        SCOPED_TRACE(name);
        const auto network = ReDimNet::load(tinyModels() / name, pool);
        const Tensor features = reference.tensor(std::string(name) + ".features");
        const Tensor expected = reference.tensor(std::string(name) + ".embedding");
        const Tensor embedding = network->forward(features);
        ASSERT_EQ(embedding.shape(), expected.shape());
        float largest = 0, scale = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            largest = std::max(largest, std::abs(embedding[i] - expected[i]));
            scale = std::max(scale, std::abs(expected[i]));
        }
        // With a reference near zero, a network that returned only zeros would pass the next
        // check, since its tolerance never falls below 1e-4.
        EXPECT_GT(scale, 0.1f) << "the reference embedding is too small to tell anything";
        // The tolerance is relative for large embeddings and absolute for small ones: a largest
        // value of 5 allows differences below 5e-4, one of 0.3 still allows 1e-4.
        EXPECT_LT(largest, 1e-4f * std::max(1.0f, scale));
    }
}

// Equality is exact here, so the way the work is split among threads must not change the rounding
// of any sum.
TEST(ReDimNet, OneThreadGivesTheSameEmbeddingAndSoDoesTheNextRun) {
    const auto reference = SafetensorsFile::open(tinyModels() / "reference.safetensors");
    for (const char* name : {"pooling", "long", "full"}) {
        SCOPED_TRACE(name);
        const Tensor features = reference.tensor(std::string(name) + ".features");
        const auto one = ReDimNet::load(tinyModels() / name, std::make_shared<ThreadPool>(1));
        const auto several = ReDimNet::load(tinyModels() / name, std::make_shared<ThreadPool>(4));
        const Tensor a = one->forward(features), b = several->forward(features);
        EXPECT_EQ(std::vector<float>(a.values().begin(), a.values().end()),
                  std::vector<float>(b.values().begin(), b.values().end()));
        // The buffers one run leaves are the next one's: a shorter run after a longer one and the longer again
        // give what fresh networks give.
        std::vector<float> shorter(72 * 40);
        // Cutting the clip in time takes a copy for each band, because a band's frames lie
        // together: with 100 frames, band 2 starts at 200 in the source and at 80 in the shorter
        // clip. One copy of the first 2880 values would take whole bands instead of the first 40
        // frames of each.
        for (std::size_t band = 0; band < 72; ++band)
            std::copy_n(features.data() + band * std::size_t(features.dim(1)), 40, shorter.data() + band * 40);
        const Tensor shortFeatures({72, 40}, std::move(shorter));
        // This has to run on the network that has just done the longer clip: values left in a
        // reused buffer would then show as a difference from the fresh network.
        const Tensor afterLonger = several->forward(shortFeatures);
        const Tensor fresh = ReDimNet::load(tinyModels() / name, std::make_shared<ThreadPool>(2))->forward(shortFeatures);
        EXPECT_EQ(std::vector<float>(afterLonger.values().begin(), afterLonger.values().end()),
                  std::vector<float>(fresh.values().begin(), fresh.values().end()));
        // Growing back to the full length must reproduce b, which was computed before the short
        // run.
        const Tensor again = several->forward(features);
        EXPECT_EQ(std::vector<float>(b.values().begin(), b.values().end()),
                  std::vector<float>(again.values().begin(), again.values().end()));
    }
}

// embedding takes flat values and a frame count where forward takes a shaped tensor; both must
// lead to the same floats.
TEST(ReDimNet, RunsAsTheEmbeddersNetwork) {
    const auto reference = SafetensorsFile::open(tinyModels() / "reference.safetensors");
    const Tensor features = reference.tensor("pooling.features");
    const auto network = ReDimNet::load(tinyModels() / "pooling", std::make_shared<ThreadPool>(2));
    const auto output = network->embedding(features.values(), std::size_t(features.dim(1)));
    const Tensor expected = network->forward(features);
    EXPECT_EQ(output, std::vector<float>(expected.values().begin(), expected.values().end()));
    // Frames past the time stride's multiple (4 here) are left out.
    std::vector<float> longer(72 * 43);
    // The source is read at 40 values a band and written at 43, so the last three frames of each
    // band stay zero. 43 rounds down to 40, the nearest multiple of 4 below it, so those zeros
    // must not reach the output.
    for (std::size_t band = 0; band < 72; ++band)
        std::copy_n(features.data() + band * 40, 40, longer.data() + band * 43);
    EXPECT_EQ(network->embedding(longer, 43), output);
    // The values must fill the 72 bands exactly: 39 frames need 2808 values, and 2880 are given.
    EXPECT_THROW(network->embedding(features.values(), 39), InferenceError);
    // The band count is checked as well: 71 rows are refused although 40 frames are fine.
    EXPECT_THROW(network->forward(Tensor({71, 40})), InferenceError);
}

TEST(ReDimNet, ABatchGivesEachClipTheEmbeddingItGivesAlone) {
    // Clips of different lengths (several pieces of the blocks' work, one, a few frames) run at once on the
    // pool and come back in their order, each as a network of its own gives it on its own.
    const auto reference = SafetensorsFile::open(tinyModels() / "reference.safetensors");
    for (const char* name : {"long", "full", "wide"}) {
        SCOPED_TRACE(name);
        const Tensor features = reference.tensor(std::string(name) + ".features");
        const auto available = std::size_t(features.dim(1));
        std::vector<std::vector<float>> clips;
        // The lengths are not sorted, so an output returned in the wrong place would be compared
        // with the embedding of a clip of another length.
        for (const std::size_t frames : {available, available / 2, std::size_t(40), available - 3, std::size_t(64)}) {
            std::vector<float> clip(72 * frames);
            for (std::size_t band = 0; band < 72; ++band)
                std::copy_n(features.data() + band * available, frames, clip.data() + band * frames);
            clips.push_back(std::move(clip));
        }
        std::vector<VoiceEmbedder::Network::Input> batch;
        // A clip holds 72 values for each frame, so the division gives the frame count back: 2880
        // values are 40 frames.
        for (const auto& clip : clips)
            batch.push_back({clip, clip.size() / 72});
        const auto network = ReDimNet::load(tinyModels() / name, std::make_shared<ThreadPool>(4));
        const auto outputs = network->embeddings(batch);
        ASSERT_EQ(outputs.size(), batch.size());
        // The largest difference from `expected`, against the larger of 1 and its largest value.
        const auto difference = [](const std::vector<float>& output, const std::vector<float>& expected) {
            // A size mismatch is reported here without leaving the lambda, which is why the loop
            // below is bounded by both vectors.
            EXPECT_EQ(output.size(), expected.size());
            // Starting the scale at 1 keeps the division defined for an all-zero embedding and
            // makes the measure absolute for small ones.
            float largest = 0, scale = 1;
            for (std::size_t i = 0; i < expected.size() && i < output.size(); ++i) {
                largest = std::max(largest, std::abs(output[i] - expected[i]));
                scale = std::max(scale, std::abs(expected[i]));
            }
            return largest / scale;
        };
        // The single clips run on a separate network, so the batch is not measured against values
        // from the network that produced it.
        const auto alone = ReDimNet::load(tinyModels() / name, std::make_shared<ThreadPool>(2));
        float largest = 0;
        for (std::size_t k = 0; k < batch.size(); ++k)
            largest = std::max(largest, difference(outputs[k], alone->embedding(batch[k].features, batch[k].frames)));
        // A batch and single clips need only agree to 1e-5, while the same batch run twice must
        // give equal floats below.
        EXPECT_LE(largest, 1e-5f);
        std::printf("%s: a batch against one clip at a time differs by at most %.2g\n", name, double(largest));
        // The next batch reuses the buffers the last one left and gives the same again; one clip and none.
        EXPECT_EQ(network->embeddings(batch), outputs);
        // This is the second clip, with half the available frames, so its result belongs beside
        // outputs[1]. The tolerance applies again because the clip now runs without the other
        // four.
        const auto one = network->embeddings(std::span(batch).subspan(1, 1));
        ASSERT_EQ(one.size(), 1u);
        EXPECT_LE(difference(one.front(), outputs[1]), 1e-5f);
        EXPECT_TRUE(network->embeddings({}).empty());
    }
    // A clip the network cannot take fails the batch before any of it runs.
    const auto network = ReDimNet::load(tinyModels() / "pooling", std::make_shared<ThreadPool>(2));
    // Both clips are declared as 40 frames, which takes 2880 values, but the second has only 2840.
    // It follows a good one, so a check of the first clip alone would not throw.
    const std::vector<float> good(72 * 40, 0.5f), bad(71 * 40, 0.5f);
    const std::vector<VoiceEmbedder::Network::Input> batch = {{good, 40}, {bad, 40}};
    EXPECT_THROW(network->embeddings(batch), InferenceError);
}

TEST(ReDimNet, BrokenModelFoldersFailToLoadSayingWhy) {
    struct Case {
        const char* folder;
        InferenceError::Code code;
        // A piece of the message to look for, not the whole, so the wording around the named
        // tensor, shape or value is free to change.
        const char* says;
    };
    for (const Case& c : {
             Case{"missing-tensor", InferenceError::Code::missingTensor, "backbone.stage1.4.conv_block.bn2.running_var"},
             Case{"wrong-shape", InferenceError::Code::wrongTensor, "got [64, 24], expected [24, 64]"},
             Case{"extra-tensor", InferenceError::Code::wrongTensor, "backbone.stage3.0.w"},
             Case{"unknown-block", InferenceError::Code::damagedFile, "resnext"},
             Case{"wrong-architecture", InferenceError::Code::damagedFile, "only ReDimNet2"},
             Case{"no-such-folder", InferenceError::Code::missingFile, "config.json"},
         }) {
        SCOPED_TRACE(c.folder);
        try {
            ReDimNet::load(tinyModels() / c.folder, std::make_shared<ThreadPool>(1));
            // Reached only when loading did not throw. An exception of another type is not caught
            // below and fails the test through gtest.
            ADD_FAILURE() << "loaded";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// parse is given the JSON text itself, so these cases need no model folder.
TEST(ReDimNetConfig, RefusesWhatItCannotRun) {
    struct Case {
        const char* name;
        const char* json;
        const char* says;
    };
    // From the third case on, each config has the architecture and one stage with a single
    // unacceptable setting, so the expected refusal is the one that shows. A stride of 5 fails
    // because 72 / 5 leaves a remainder of 2.
    for (const Case& c : {
             Case{"not json", "{", "not a JSON object"},
             Case{"no stages", R"({"architecture": "ReDimNet2"})", "stages_setup"},
             Case{"bad stride", R"({"architecture": "ReDimNet2", "stages_setup": [[0, 1, 1, [[3, 3]], 4]]})", "stride"},
             Case{"bands not divisible", R"({"architecture": "ReDimNet2", "stages_setup": [[5, 1, 1, [[3, 3]], 4]]})",
                  "cannot divide 72 bands by 5"},
             Case{"even kernel", R"({"architecture": "ReDimNet2", "stages_setup": [[1, 1, 1, [[2, 2]], 4]]})", "odd"},
             Case{"other pooling", R"({"architecture": "ReDimNet2", "pooling_func": "TSTP", "stages_setup": [[1, 1, 1, [[3, 3]], 4]]})",
                  "TSTP"},
             Case{"grouped norms", R"({"architecture": "ReDimNet2", "agg_gnorm": true, "stages_setup": [[1, 1, 1, [[3, 3]], 4]]})",
                  "agg_gnorm"},
         }) {
        SCOPED_TRACE(c.name);
        try {
            ReDimNetConfig::parse(c.json, "config.json");
            ADD_FAILURE() << "accepted";
        } catch (const InferenceError& error) {
            // The refusals share one code, so only the message tells them apart.
            EXPECT_EQ(error.code(), InferenceError::Code::damagedFile);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    // The accepted config uses the long and short spellings. The second number of a stride pair is
    // the time stride, so the two stages give 2 * 2 = 4 in total. A kernel written [3] is read as
    // {3, 3}, and null in the last place leaves attentionReduction empty.
    const auto config = ReDimNetConfig::parse(
        R"({"architecture": "ReDimNet2", "stages_setup": [[[2, 2], 1, 2, [[3, 3]], 4], [[1, 2], 2, 1, [3], null]]})", "x");
    // The JSON gives no channel count, so 24 comes from the default.
    EXPECT_EQ(config.channels, 24);
    EXPECT_EQ(config.totalTimeStride(), 4);
    EXPECT_FALSE(config.stages[1].attentionReduction.has_value());
    EXPECT_EQ(config.stages[1].kernelSizes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 3}}));
}

} // namespace
} // namespace corvanel
