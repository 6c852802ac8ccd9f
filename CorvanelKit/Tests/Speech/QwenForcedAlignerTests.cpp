#include "CorvanelKit/Speech/QwenForcedAligner.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelKit/Inference/EightBitProducts.h"
#include "CorvanelKit/Tests/Inference/FloatProducts.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

namespace corvanel {
namespace {

using Ids = std::vector<std::int32_t>;

std::filesystem::path tinyAligners() { return test::numpyOutput("qwen_tiny_aligner", "Speech"); }

std::shared_ptr<ThreadPool> alignerPool() {
    static auto shared = std::make_shared<ThreadPool>(3);
    return shared;
}

const QwenForcedAligner& aligner(const std::string& layout) {
    static std::map<std::string, std::unique_ptr<QwenForcedAligner>> loaded;
    auto& slot = loaded[layout];
    if (!slot)
        slot = std::make_unique<QwenForcedAligner>(QwenForcedAligner::load(tinyAligners() / layout, alignerPool()));
    return *slot;
}

const nlohmann::json& alignerCases() {
    static const nlohmann::json parsed = nlohmann::json::parse(AtomicFile::read(tinyAligners() / "cases.json"));
    return parsed;
}

const SafetensorsFile& alignerExpected() {
    static const SafetensorsFile file = SafetensorsFile::open(tinyAligners() / "expected.safetensors");
    return file;
}

TEST(QwenForcedAligner, MatchesNumpyFromWordsToCorrectedTimes) {
    const test::FloatProducts floatProducts;
    for (const auto& c : alignerCases()["cases"]) {
        const std::string key = c["key"], text = c["text"];
        SCOPED_TRACE(c["layout"].get<std::string>() + ", " + c["language"].get<std::string>() + ": " + text);
        const QwenForcedAligner& a = aligner(c["layout"]);
        const std::vector<std::string> words = QwenForcedAligner::words(text, "English");
        EXPECT_EQ(words, c["words"].get<std::vector<std::string>>());

        const Tensor samples = alignerExpected().tensor(key + ".samples");
        const Tensor audio = a.encodeAudio(samples.values());
        const Ids prompt = a.prompt(audio.dim(0), words);
        EXPECT_EQ(prompt, c["prompt"].get<Ids>());

        // The class logits at the timestamps, through the decoder's pass and the class head.
        const Tensor states = a.textDecoder().hiddenStates(*alignerPool(), [&] {
            Tensor hidden = a.textDecoder().embed(prompt);
            const std::int64_t width = hidden.dim(1);
            std::int64_t next = 0;
            for (std::size_t i = 0; i < prompt.size(); ++i)
                if (prompt[i] == a.specialTokens().audioPad)
                    std::copy_n(audio.data() + width * next++, width, hidden.data() + std::int64_t(i) * width);
            return hidden;
        }());
        const Tensor reference = alignerExpected().tensor(key + ".logits");
        float difference = 0, scale = 0;
        std::int64_t stamp = 0;
        for (std::size_t i = 0; i < prompt.size(); ++i) {
            if (prompt[i] != a.specialTokens().timestamp)
                continue;
            Tensor row({1, states.dim(1)});
            std::copy_n(states.data() + std::int64_t(i) * states.dim(1), states.dim(1), row.data());
            const Tensor logits = a.textDecoder().outputHead().apply(*alignerPool(), row);
            for (std::int64_t k = 0; k < logits.dim(1); ++k) {
                difference = std::max(difference, std::abs(logits[std::size_t(k)] -
                                                           reference[std::size_t(stamp * reference.dim(1) + k)]));
                scale = std::max(scale, std::abs(reference[std::size_t(stamp * reference.dim(1) + k)]));
            }
            ++stamp;
        }
        EXPECT_EQ(stamp, reference.dim(0));
        EXPECT_LT(difference / scale, 1e-3f);

        EXPECT_EQ(a.classes(prompt, audio), c["classes"].get<Ids>());
        const auto items = a.align(samples.values(), text, "English");
        const auto milliseconds = c["milliseconds"].get<std::vector<std::int64_t>>();
        ASSERT_EQ(items.size(), words.size());
        for (std::size_t w = 0; w < items.size(); ++w) {
            EXPECT_EQ(items[w].text, words[w]);
            EXPECT_FLOAT_EQ(items[w].start, float(double(milliseconds[2 * w]) / 1000));
            EXPECT_FLOAT_EQ(items[w].end, float(double(milliseconds[2 * w + 1]) / 1000));
        }
    }
}

// The aligner's stages with the eight-bit products against the float path from the same input: its
// encoder's audio tokens and its decoder's hidden states over every position of the prompt, as normalised
// squared errors. The tiny random aligners give up to 7.5e-5 and 2.5e-4; the bounds hold them with a margin
// of about three.
TEST(QwenForcedAligner, EightBitStagesAgreeWithTheFloatPath) {
    if (EightBitProducts::supportedKernels().size() < 2)
        GTEST_SKIP() << "this processor has no eight-bit kernel";
    const bool was = EightBitProducts::enabled();
    const auto squaredError = [](const Tensor& ours, const Tensor& reference) {
        double error = 0, power = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            error += (double(ours[i]) - reference[i]) * (double(ours[i]) - reference[i]);
            power += double(reference[i]) * reference[i];
        }
        return error / std::max(power, 1e-30);
    };
    double worstEncoder = 0, worstDecoder = 0;
    for (const auto& c : alignerCases()["cases"]) {
        const std::string key = c["key"];
        SCOPED_TRACE(key);
        const QwenForcedAligner& a = aligner(c["layout"]);
        const Tensor samples = alignerExpected().tensor(key + ".samples");
        Tensor audio[2], states[2];
        for (const bool eightBit : {false, true}) {
            EightBitProducts::setEnabled(eightBit);
            audio[eightBit] = a.encodeAudio(samples.values());
            const Ids prompt = a.prompt(audio[0].dim(0), QwenForcedAligner::words(c["text"].get<std::string>(), "English"));
            Tensor hidden = a.textDecoder().embed(prompt);
            const std::int64_t width = hidden.dim(1);
            std::int64_t next = 0;
            for (std::size_t i = 0; i < prompt.size(); ++i)
                if (prompt[i] == a.specialTokens().audioPad)
                    std::copy_n(audio[0].data() + width * next++, width, hidden.data() + std::int64_t(i) * width);
            states[eightBit] = a.textDecoder().hiddenStates(*alignerPool(), hidden);
        }
        worstEncoder = std::max(worstEncoder, squaredError(audio[1], audio[0]));
        worstDecoder = std::max(worstDecoder, squaredError(states[1], states[0]));
    }
    EightBitProducts::setEnabled(was);
    std::printf("eight-bit against float: aligner encoder %.3g, decoder %.3g\n", worstEncoder, worstDecoder);
    EXPECT_GT(worstDecoder, 0.0); // the eight-bit path was taken
    EXPECT_LT(worstEncoder, 2.5e-4);
    EXPECT_LT(worstDecoder, 8e-4);
}

TEST(QwenForcedAligner, MonotonicCorrectionTable) {
    const struct {
        const char* name;
        std::vector<double> values;
        std::vector<std::int64_t> fixed;
    } rows[] = {
        {"already in order", {0, 80, 80, 240}, {0, 80, 80, 240}},
        {"one value out: the nearer neighbour, the left on a tie", {0, 400, 160, 240}, {0, 0, 160, 240}},
        {"two out: each takes its nearer neighbour", {0, 80, 800, 880, 160, 240, 320}, {0, 80, 80, 160, 160, 240, 320}},
        {"three out: a straight line", {100, 900, 950, 990, 200, 300, 400, 500}, {100, 125, 150, 175, 200, 300, 400, 500}},
        {"five out: a line truncated to whole milliseconds",
         {0, 900, 910, 920, 930, 940, 100, 200, 300, 400, 500, 600, 700},
         {0, 16, 33, 50, 66, 83, 100, 200, 300, 400, 500, 600, 700}},
        {"a leading value out copies the right neighbour", {500, 0, 80, 160}, {0, 0, 80, 160}},
        {"trailing values out copy the left neighbour", {0, 80, 160, 40, 30, 20}, {0, 80, 160, 160, 160, 160}},
        {"of equally long runs the first is kept", {0, 900, 901, 902, 100, 200, 300}, {0, 900, 901, 902, 902, 902, 902}},
        {"nothing", {}, {}},
        {"fractions are truncated", {12.9, 13.5}, {12, 13}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QwenForcedAligner::monotonic(row.values), row.fixed);
    }
}

TEST(QwenForcedAligner, WordsTable) {
    using Words = std::vector<std::string>;
    const struct {
        const char* text;
        const char* language;
        Words words;
    } rows[] = {
        {"Hello, world! It's   fine.", "English", {"Hello", "world", "It's", "fine"}},
        {"well-known 3.5 %", "English", {"wellknown", "35"}},
        {"我们用 Kubernetes 部署。", "English", {"我", "们", "用", "Kubernetes", "部", "署"}},
        {"カタカナ・テスト", "Japanese", {"カ", "タ", "カ", "ナ", "テ", "ス", "ト"}},
        {"안녕하세요 여러분", "Korean", {"안녕하세요", "여러분"}},
        {"สวัสดีครับ", "Thai", {"สวัสดี", "ครับ"}},
        {" … ", "English", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QwenForcedAligner::words(row.text, row.language), row.words) << row.text;
    EXPECT_TRUE(aligner("community").align(std::vector<float>(16000, 0.1f), "…", "English").empty());
}

TEST(QwenForcedAligner, ReadsTheConfigAndRefusesDamagedRepositories) {
    for (const char* layout : {"community", "thinker"}) {
        SCOPED_TRACE(layout);
        const QwenForcedAligner& a = aligner(layout);
        // The encoder's heads come from the config: 96 wide is no multiple of the speech model's 64.
        EXPECT_EQ(a.audioEncoder().dimensions().heads, 3);
        EXPECT_EQ(a.audioEncoder().dimensions().width, 96);
        EXPECT_EQ(a.textDecoder().outputHead().rows(), 48);
        EXPECT_EQ(a.segmentMilliseconds(), 80.0);
        EXPECT_EQ(a.specialTokens(), (QwenForcedAligner::SpecialTokens{
                                         .audioStart = 293, .audioEnd = 294, .audioPad = 295, .timestamp = 297}));
    }
    EXPECT_TRUE(aligner("community").textDecoder().outputHead().isQuantized());

    const struct {
        const char* folder;
        InferenceError::Code code;
        const char* words;
    } rows[] = {
        {"no-head", InferenceError::Code::missingTensor, "lm_head.weight"},
        {"wrong-classes", InferenceError::Code::wrongTensor, "got 48 classes, expected 5000"},
        {"no-such-folder", InferenceError::Code::missingFile, "config.json"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        try {
            QwenForcedAligner::load(tinyAligners() / row.folder, alignerPool());
            ADD_FAILURE() << "loaded";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), row.code);
            EXPECT_NE(std::string(error.what()).find(row.words), std::string::npos) << error.what();
        }
    }
}

TEST(QwenTranscriberAlignPassage, HandsTheAlignerThePassageFromItsFirstHeardFrameAndCountsFromItsStart) {
    const QwenForcedAligner& a = aligner("community");
    const std::string text = "Hello, world! It's a test of the aligner.";
    const Tensor speech = alignerExpected().tensor("case0.samples");
    std::vector<float> samples(48000, 0.0f); // 3 s of silence first
    samples.insert(samples.end(), speech.values().begin(), speech.values().end());
    const auto words = QwenTranscriber::alignPassage(text, samples, CallPass::frameLevels(samples, 16000), a);
    // Heard from frame 30 on: the aligner hears the passage from 2.85 s, 45600 samples in.
    const auto items = a.align(std::span<const float>(samples).subspan(45600), text, "English");
    ASSERT_EQ(words.size(), items.size());
    ASSERT_FALSE(words.empty());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, items[i].text);
        EXPECT_NEAR(words[i].start, 2.85 + double(items[i].start), 1e-6);
        EXPECT_NEAR(words[i].end, 2.85 + double(items[i].end), 1e-6);
    }

    // A passage in which nothing is heard is aligned from its first sample.
    const std::vector<float> silence(32000, 0.0f);
    const auto unheard = QwenTranscriber::alignPassage(text, silence, CallPass::frameLevels(silence, 16000), a);
    const auto fromStart = a.align(silence, text, "English");
    ASSERT_EQ(unheard.size(), fromStart.size());
    for (std::size_t i = 0; i < unheard.size(); ++i)
        EXPECT_EQ(unheard[i].start, double(fromStart[i].start));
}

} // namespace
} // namespace corvanel
