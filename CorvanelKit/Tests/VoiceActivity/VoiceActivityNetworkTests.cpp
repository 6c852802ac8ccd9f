#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Tests/VoiceActivity/VoiceActivitySignals.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace corvanel {
namespace {

using Code = InferenceError::Code;

struct Reference {
    std::vector<float> chunkProbabilities;
    std::vector<float> finalState; // hidden then cell
};

Reference onnxruntimeOutputs() {
    std::ifstream in(std::string(CORVANEL_FIXTURES) + "/VoiceActivity/onnxruntime-blocks.txt");
    std::string line;
    std::getline(in, line); // the heading
    std::vector<float> values;
    while (std::getline(in, line))
        values.push_back(std::stof(line));
    Reference reference;
    const std::size_t chunks = test::referenceBlocks * 8;
    if (values.size() != chunks + 256)
        return reference;
    reference.chunkProbabilities.assign(values.begin(), values.begin() + std::ptrdiff_t(chunks));
    reference.finalState.assign(values.begin() + std::ptrdiff_t(chunks), values.end());
    return reference;
}

TEST(VoiceActivityNetwork, agreesWithOnnxruntimeOverAHundredBlocksWithTheStateCarried) {
    const auto network = VoiceActivityNetwork::open(CORVANEL_SILERO_VAD);
    const Reference reference = onnxruntimeOutputs();
    ASSERT_FALSE(reference.chunkProbabilities.empty()) << "the onnxruntime fixture is unreadable";
    const std::vector<float> signal = test::referenceSignal();

    VoiceActivityNetwork::State byChunk, byBlock;
    double worst = 0, worstBlock = 0;
    bool sawSpeech = false, sawSilence = false;
    for (std::size_t block = 0; block < test::referenceBlocks; ++block) {
        const std::span<const float> samples(signal.data() + block * 4096, 4096);
        float expectedBest = 0;
        for (std::size_t chunk = 0; chunk < 8; ++chunk) {
            const float ours = network.chunkProbability(samples.subspan(chunk * 512, 512), byChunk);
            const float theirs = reference.chunkProbabilities[block * 8 + chunk];
            worst = std::max(worst, double(std::fabs(ours - theirs)));
            expectedBest = std::max(expectedBest, theirs);
        }
        const float best = network.blockProbability(samples, byBlock);
        worstBlock = std::max(worstBlock, double(std::fabs(best - expectedBest)));
        sawSpeech = sawSpeech || expectedBest > 0.7f;
        sawSilence = sawSilence || expectedBest < 0.01f;
    }
    // OpenBLAS picks its kernels by processor, and its AVX-512 ones sum in another order than the AVX2 ones;
    // over 800 steps with the state carried that rounding reaches about 3e-5 (seen on an AVX-512 machine),
    // so the bounds leave room for it while a wrong weight or a dropped state moves these by tenths.
    EXPECT_LT(worst, 1e-4);
    EXPECT_LT(worstBlock, 1e-4);
    EXPECT_TRUE(sawSpeech && sawSilence) << "the signal should reach both ends of the scale";
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_NEAR(byBlock.lstm.hidden[i], reference.finalState[i], 1e-4) << "hidden " << i;
        // The cell sums over all 800 steps without a bound (values reach 4 and more), so it is held to a
        // relative bound; its tanh in the hidden state above meets the absolute one.
        const float cell = reference.finalState[128 + i];
        EXPECT_NEAR(byBlock.lstm.cell[i], cell, 1e-4 * std::max(1.0f, std::fabs(cell))) << "cell " << i;
    }
}

TEST(VoiceActivityNetwork, refusesFilesItCannotUseWithAMessage) {
    test::TemporaryFolder folder;
    std::ifstream in(CORVANEL_SILERO_VAD, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder.path() / name, std::ios::binary) << bytes;
        return folder.path() / name;
    };
    struct Row {
        const char* label;
        std::filesystem::path path;
        Code code;
        const char* says;
    };
    const Row rows[] = {
        {"no file", folder.path() / "absent.onnx", Code::missingFile, "absent.onnx"},
        {"cut short", write("cut.onnx", whole.substr(0, whole.size() / 3)), Code::damagedFile, "cut.onnx"},
        {"not a model", write("text.onnx", "hello, world\n"), Code::damagedFile, "text.onnx"},
        {"another model", std::string(CORVANEL_FIXTURES) + "/VoiceActivity/other-model.onnx", Code::missingTensor,
         "If_0_then_branch__Inline_0__stft.forward_basis_buffer"},
        {"a weight of another shape", std::string(CORVANEL_FIXTURES) + "/VoiceActivity/wrong-shape.onnx",
         Code::wrongTensor, "stft.forward_basis_buffer\": got [4, 1, 8], expected [258, 1, 256]"},
        {"a weight of another type", std::string(CORVANEL_FIXTURES) + "/VoiceActivity/wrong-type.onnx",
         Code::wrongTensor, "expected float32"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        try {
            VoiceActivityNetwork::open(row.path);
            ADD_FAILURE() << "loaded";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), row.code);
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos) << error.what();
        }
    }
}

TEST(VoiceActivityNetwork, refusesBlocksOfAnotherLength) {
    const auto network = VoiceActivityNetwork::open(CORVANEL_SILERO_VAD);
    VoiceActivityNetwork::State state;
    const std::vector<float> samples(4095, 0.0f);
    EXPECT_THROW(network.blockProbability(samples, state), InferenceError);
    EXPECT_THROW(network.chunkProbability(std::span<const float>(samples).first(511), state), InferenceError);
}

} // namespace
} // namespace corvanel
