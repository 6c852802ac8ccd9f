#include "CorvanelKit/Speech/QwenSpeechModel.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelKit/Inference/EightBitProducts.h"
#include "CorvanelKit/Tests/Inference/FloatProducts.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Inference/SafetensorsRepository.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <variant>

namespace corvanel {
namespace {

using Ids = std::vector<std::int32_t>;

std::filesystem::path tinyModels() { return test::numpyOutput("qwen_tiny_model", "Speech"); }

std::shared_ptr<ThreadPool> pool() {
    static auto shared = std::make_shared<ThreadPool>(3);
    return shared;
}

const QwenSpeechModel& model(const std::string& layout) {
    static std::map<std::string, std::unique_ptr<QwenSpeechModel>> loaded;
    auto& slot = loaded[layout];
    if (!slot)
        slot = std::make_unique<QwenSpeechModel>(QwenSpeechModel::load(tinyModels() / layout, pool()));
    return *slot;
}

const nlohmann::json& cases() {
    static const nlohmann::json parsed = nlohmann::json::parse(AtomicFile::read(tinyModels() / "cases.json"));
    return parsed;
}

const SafetensorsFile& expected() {
    static const SafetensorsFile file = SafetensorsFile::open(tinyModels() / "expected.safetensors");
    return file;
}

// Largest difference relative to the largest reference value.
float relativeError(const Tensor& ours, const Tensor& reference) {
    float difference = 0, scale = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        difference = std::max(difference, std::abs(ours[i] - reference[i]));
        scale = std::max(scale, std::abs(reference[i]));
    }
    return difference / scale;
}

const nlohmann::json& caseOf(const std::string& layout, double seconds, bool withContext) {
    for (const auto& c : cases()["cases"])
        if (c["layout"] == layout && c["seconds"] == seconds && c["context"].empty() != withContext)
            return c;
    throw std::runtime_error("no such case");
}

// Σ(ours − reference)² / Σ reference².
double normalisedSquaredError(const Tensor& ours, const Tensor& reference) {
    double error = 0, power = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        error += (double(ours[i]) - reference[i]) * (double(ours[i]) - reference[i]);
        power += double(reference[i]) * reference[i];
    }
    return error / std::max(power, 1e-30);
}

TEST(QwenSpeechModel, MatchesNumpyFromFeaturesToGreedyTokens) {
    const test::FloatProducts floatProducts;
    for (const auto& c : cases()["cases"]) {
        const std::string key = c["key"];
        SCOPED_TRACE(key + ": " + c["layout"].get<std::string>() + ", " + std::to_string(c["seconds"].get<double>()) +
                     " s" + (c["context"].empty() ? "" : ", context and prefix"));
        const QwenSpeechModel& m = model(c["layout"]);
        const Tensor samples = expected().tensor(key + ".samples");
        const Tensor features = m.features(samples.values());
        ASSERT_EQ(features.shape(), expected().tensor(key + ".mel").shape());
        EXPECT_LT(relativeError(features, expected().tensor(key + ".mel")), 1e-4f);

        const Tensor audio = m.encodeAudio(features);
        ASSERT_EQ(audio.shape(), expected().tensor(key + ".audio").shape());
        EXPECT_LT(relativeError(audio, expected().tensor(key + ".audio")), 1e-3f);

        QwenSpeechModel::DecodingOptions options;
        options.contextTokens = c["context"].get<Ids>();
        const Ids prefix = c["prefix"].get<Ids>();
        const Ids prompt = m.prompt(audio.dim(0), prefix, options);
        EXPECT_EQ(prompt, c["prompt"].get<Ids>());

        auto cache = m.textDecoder().makeCache(std::int64_t(prompt.size()));
        const Tensor logits = m.prefill(prompt, audio, cache);
        EXPECT_LT(relativeError(logits, expected().tensor(key + ".logits")), 1e-3f);

        const Ids reference = c["generated"].get<Ids>();
        Ids generated;
        if (c["seconds"].get<double>() < 30) {
            generated = m.decode(samples.values(), prefix, options, {});
        } else {
            // A looping decode of 30 s runs to a cap of hundreds of tokens; the cache's steps are what count.
            Tensor next = logits;
            for (std::size_t i = 0; i < reference.size(); ++i) {
                const auto best = std::int32_t(std::max_element(next.values().begin(), next.values().end()) -
                                               next.values().begin());
                generated.push_back(best);
                next = m.textDecoder().forward(*pool(), m.textDecoder().embed(std::span(&best, 1)), cache);
            }
        }
        if (reference.size() < 20) {
            EXPECT_EQ(generated, reference) << "the reference met an end token";
        }
        generated.resize(std::min(generated.size(), reference.size()));
        EXPECT_EQ(generated, reference);
    }
}

// Each stage with the eight-bit products against the float path from the same input, on every case: the
// encoder's audio tokens and the prefill's logits, as normalised squared errors. The tiny random models
// give up to 5.4e-4 (encoder) and 3.0e-4 (prefill); the bounds hold them with a margin of about three.
TEST(QwenSpeechModel, EightBitStagesAgreeWithTheFloatPath) {
    if (EightBitProducts::supportedKernels().size() < 2)
        GTEST_SKIP() << "this processor has no eight-bit kernel";
    const bool was = EightBitProducts::enabled();
    double worstEncoder = 0, worstPrefill = 0;
    for (const auto& c : cases()["cases"]) {
        const std::string key = c["key"];
        SCOPED_TRACE(key);
        const QwenSpeechModel& m = model(c["layout"]);
        const Tensor features = m.features(expected().tensor(key + ".samples").values());
        QwenSpeechModel::DecodingOptions options;
        options.contextTokens = c["context"].get<Ids>();
        Tensor audio[2], logits[2];
        for (const bool eightBit : {false, true}) {
            EightBitProducts::setEnabled(eightBit);
            audio[eightBit] = m.encodeAudio(features);
            const Ids prompt = m.prompt(audio[0].dim(0), c["prefix"].get<Ids>(), options);
            auto cache = m.textDecoder().makeCache(std::int64_t(prompt.size()));
            logits[eightBit] = m.prefill(prompt, audio[0], cache);
        }
        worstEncoder = std::max(worstEncoder, normalisedSquaredError(audio[1], audio[0]));
        worstPrefill = std::max(worstPrefill, normalisedSquaredError(logits[1], logits[0]));
    }
    EightBitProducts::setEnabled(was);
    std::printf("eight-bit against float: encoder %.3g, prefill %.3g\n", worstEncoder, worstPrefill);
    EXPECT_GT(worstEncoder, 0.0); // the eight-bit path was taken
    EXPECT_LT(worstEncoder, 1.5e-3);
    EXPECT_LT(worstPrefill, 1e-3);
}

TEST(QwenSpeechModel, TokenCountsFloorAsTheReferenceDoes) {
    // frames → tokens: 13 per full chunk of 100, and the rest's own three convolutions, none for an empty rest.
    const struct {
        std::int64_t frames, tokens, window;
    } rows[] = {{1, 1, 8},     {2, 1, 8},      {50, 7, 56},    {99, 13, 104},  {100, 13, 104}, {101, 14, 104},
                {199, 26, 104}, {200, 26, 104}, {300, 39, 104}, {1234, 161, 104}};
    const QwenAudioEncoder& encoder = model("mlx8").audioEncoder();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frames);
        EXPECT_EQ(encoder.tokenCount(row.frames), row.tokens);
        EXPECT_EQ(encoder.windowTokens(row.frames), row.window);
        EXPECT_EQ(encoder.encode(*pool(), Tensor({128, row.frames})).dim(0), row.tokens);
    }
    EXPECT_EQ(QwenAudioEncoder::chunkTokens(0), 0);
    EXPECT_EQ(QwenAudioEncoder::convolvedLength(0), 0);
}

TEST(QwenSpeechModel, ReadsEachPublishedLayout) {
    const auto& mlx8 = model("mlx8");
    // That layout's config describes another encoder (96 wide, 3 heads); the tensors decide.
    EXPECT_EQ(mlx8.audioEncoder().dimensions(), (QwenAudioEncoder::Dimensions{.melBins = 128,
                                                                               .convChannels = 8,
                                                                               .width = 128,
                                                                               .layers = 2,
                                                                               .heads = 2,
                                                                               .ffnWidth = 256,
                                                                               .outputWidth = 64}));
    const QwenTextDecoder::Dimensions text{.width = 64,
                                           .layers = 2,
                                           .heads = 4,
                                           .keyValueHeads = 2,
                                           .headWidth = 16,
                                           .ffnWidth = 128,
                                           .vocabulary = 320,
                                           .ropeTheta = 50000.0,
                                           .rmsNormEps = 1e-6f};
    for (const char* layout : {"mlx8", "community", "thinker4"}) {
        SCOPED_TRACE(layout);
        EXPECT_EQ(model(layout).textDecoder().dimensions(), text);
        EXPECT_EQ(model(layout).audioEncoder().dimensions(), mlx8.audioEncoder().dimensions());
        // The fixture's tokenizer puts the special tokens at ids of its own.
        EXPECT_EQ(model(layout).specialTokens(), (QwenSpeechModel::SpecialTokens{.imStart = 291,
                                                                                 .imEnd = 292,
                                                                                 .endOfText = 290,
                                                                                 .audioStart = 293,
                                                                                 .audioEnd = 294,
                                                                                 .audioPad = 295,
                                                                                 .asrText = 296}));
    }
}

TEST(QwenSpeechModel, RefusesDamagedRepositoriesNamingTheFault) {
    const struct {
        const char* folder;
        InferenceError::Code code;
        const char* words;
    } rows[] = {
        {"broken-shape", InferenceError::Code::wrongTensor,
         "tensor \"audio_tower.layers.1.fc1.bias\": got [255], expected [256]"},
        {"missing-tensor", InferenceError::Code::missingTensor, "model.norm.weight"},
        {"no-rope-theta", InferenceError::Code::damagedFile, "rope_theta"},
        {"no-asr-token", InferenceError::Code::damagedFile, "<asr_text>"},
        {"no-such-folder", InferenceError::Code::missingFile, "config.json"},
        {"community-missing-scales", InferenceError::Code::missingTensor,
         "tensor \"model.layers.1.mlp.down_proj.scales\" is missing"},
        {"community-wrong-dtype", InferenceError::Code::wrongTensor,
         "tensor \"model.layers.0.self_attn.k_proj.weight\": got I32 [32, 16], expected U32"},
        {"community-wrong-shape", InferenceError::Code::wrongTensor,
         "tensor \"model.layers.0.mlp.gate_proj.scales\": got [128, 2], expected [128, 1]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        try {
            QwenSpeechModel::load(tinyModels() / row.folder, pool());
            ADD_FAILURE() << "loaded";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), row.code);
            EXPECT_NE(std::string(error.what()).find(row.words), std::string::npos) << error.what();
        }
    }
}

// The codes of the mlx-community layout: 8 bits packed four to a little-endian word, bfloat16 scales and
// biases per group of 64. A byte-order or group fault changes the values, not the shapes.
TEST(QwenSpeechModel, PackedWeightsUnpackToTheValuesTheGeneratorQuantized) {
    const auto folder = tinyModels() / "community";
    const SafetensorsRepository repository = SafetensorsRepository::open(folder);
    const std::string name = "model.layers.0.self_attn.q_proj";
    EXPECT_EQ(repository.info(name + ".weight").dtype, SafetensorsFile::DType::u32);
    EXPECT_EQ(repository.info(name + ".weight").shape, (Tensor::Shape{64, 16}));
    EXPECT_EQ(repository.info(name + ".scales").dtype, SafetensorsFile::DType::bf16);
    EXPECT_EQ(repository.info(name + ".biases").shape, (Tensor::Shape{64, 1}));
    const auto format =
        QuantizedMatrix::Format::fromConfig(nlohmann::json::parse(AtomicFile::read(folder / "config.json")));
    const QuantizedMatrix matrix = repository.quantized(name, format);
    const Tensor unpacked = matrix.dequantized();
    const Tensor generator = expected().tensor("community.q_proj.unpacked");
    const Tensor original = expected().tensor("community.q_proj.original");
    ASSERT_EQ(unpacked.shape(), original.shape());

    std::size_t differing = 0, far = 0;
    for (std::int64_t r = 0; r < matrix.rows(); ++r)
        for (std::int64_t c = 0; c < matrix.cols(); ++c) {
            const std::size_t i = std::size_t(r * matrix.cols() + c);
            differing += unpacked[i] != generator[i];
            // Half a step of rounding, and the scale and bias rounded to bfloat16 (8 bits) over 255 steps.
            const float scale = matrix.scales(r)[c / 64], bias = matrix.biases(r)[c / 64];
            far += std::abs(unpacked[i] - original[i]) > scale + std::abs(bias) / 256;
        }
    EXPECT_EQ(differing, 0u) << "the generator's own unpacking, bit for bit";
    EXPECT_EQ(far, 0u) << "within a step of the weights before quantization";
}

std::set<Ids> repeatedTrigrams(const Ids& tokens) {
    std::set<Ids> seen, repeated;
    for (std::size_t i = 0; i + 3 <= tokens.size(); ++i) {
        Ids gram(tokens.begin() + std::ptrdiff_t(i), tokens.begin() + std::ptrdiff_t(i + 3));
        if (!seen.insert(gram).second)
            repeated.insert(gram);
    }
    return repeated;
}

TEST(QwenSpeechModel, NoRepeatSizeThreeKeepsEveryTrigramUnique) {
    const QwenSpeechModel& m = model("mlx8");
    for (bool withContext : {false, true}) {
        SCOPED_TRACE(withContext);
        const auto& c = caseOf("mlx8", 7.9, withContext);
        const Tensor samples = expected().tensor(c["key"].get<std::string>() + ".samples");
        const Ids prefix = c["prefix"].get<Ids>();
        QwenSpeechModel::DecodingOptions options;
        options.contextTokens = c["context"].get<Ids>();
        Ids looping = prefix;
        const Ids free = m.decode(samples.values(), prefix, options, {});
        looping.insert(looping.end(), free.begin(), free.end());
        ASSERT_FALSE(repeatedTrigrams(looping).empty()) << "the fixture should loop without the ban";

        options.noRepeatNgramSize = 3;
        Ids output = prefix;
        const Ids banned = m.decode(samples.values(), prefix, options, {});
        output.insert(output.end(), banned.begin(), banned.end());
        EXPECT_GT(banned.size(), 20u);
        EXPECT_TRUE(repeatedTrigrams(output).empty());
    }
}

TEST(QwenSpeechModel, StepFunctionRunsBeforeEachTokenAndItsErrorStopsDecoding) {
    const QwenSpeechModel& m = model("mlx8");
    const auto& c = caseOf("mlx8", 0.5, false);
    const Tensor samples = expected().tensor(c["key"].get<std::string>() + ".samples");

    int calls = 0;
    const Ids generated = m.decode(samples.values(), {}, {}, [&] { ++calls; });
    // Without an end token the decode runs to the cap: 0.5 s make 7 audio tokens.
    EXPECT_EQ(std::int64_t(generated.size()), QwenSpeechModel::tokenCap(7));
    EXPECT_EQ(std::size_t(calls), generated.size());

    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stop") {}
    };
    calls = 0;
    EXPECT_THROW(m.decode(samples.values(), {}, {},
                          [&] {
                              if (++calls == 3)
                                  throw Stop();
                          }),
                 Stop);
    EXPECT_EQ(calls, 3);
}

TEST(QwenSpeechModel, BatchedStepGivesEachRunTheLogitsOfItsOwnStepBitForBit) {
    // More runs than one group of the products takes, prefilled to different lengths in caches that are full
    // (so every step grows some), and runs leaving the batch as a decode that stops would.
    const std::size_t runs = QwenTextDecoder::stepBatch + 2;
    for (const char* layout : {"mlx8", "thinker4"}) {
        SCOPED_TRACE(layout);
        const QwenTextDecoder& decoder = model(layout).textDecoder();
        const auto vocabulary = std::int32_t(decoder.dimensions().vocabulary);
        std::vector<QwenTextDecoder::Cache> batched, alone;
        std::vector<std::int32_t> next;
        for (std::size_t r = 0; r < runs; ++r) {
            Ids prompt;
            for (std::size_t i = 0; i < 3 + 2 * r; ++i)
                prompt.push_back(std::int32_t((r * 37 + i * 11) % std::size_t(vocabulary)));
            batched.push_back(decoder.makeCache(std::int64_t(prompt.size())));
            alone.push_back(decoder.makeCache(std::int64_t(prompt.size())));
            decoder.forward(*pool(), decoder.embed(prompt), batched.back());
            const Tensor logits = decoder.forward(*pool(), decoder.embed(prompt), alone.back());
            next.push_back(std::int32_t(std::max_element(logits.values().begin(), logits.values().end()) -
                                        logits.values().begin()));
        }
        std::vector<std::size_t> active(runs);
        for (std::size_t r = 0; r < runs; ++r)
            active[r] = r;
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(step);
            if (step == 2) // one run in the middle stops, and the last
                active = {0, 1, 3, 4, 5, 6, 7};
            Ids tokens;
            std::vector<QwenTextDecoder::Cache*> caches;
            for (std::size_t r : active) {
                tokens.push_back(next[r]);
                caches.push_back(&batched[r]);
            }
            const Tensor logits = decoder.step(*pool(), decoder.embed(tokens), caches);
            ASSERT_EQ(logits.shape(), (Tensor::Shape{std::int64_t(active.size()), vocabulary}));
            for (std::size_t b = 0; b < active.size(); ++b) {
                const std::size_t r = active[b];
                const Tensor own = decoder.forward(*pool(), decoder.embed(std::span(&next[r], 1)), alone[r]);
                const std::vector<float> row(logits.values().begin() + std::ptrdiff_t(b) * vocabulary,
                                             logits.values().begin() + std::ptrdiff_t(b + 1) * vocabulary);
                ASSERT_EQ(row, std::vector<float>(own.values().begin(), own.values().end())) << "run " << r;
                EXPECT_EQ(batched[r].length(), alone[r].length());
                next[r] = std::int32_t(std::max_element(row.begin(), row.end()) - row.begin());
            }
        }
    }
}

TEST(QwenSpeechModel, BatchedDecodeGivesEachPassageItsOwnDecode) {
    // A passage that runs to its cap beside ones that meet an end token, with and without the vocabulary's
    // context and the n-gram ban (which loops the 7.9 s passage without it).
    const QwenSpeechModel& m = model("mlx8");
    std::vector<Tensor> samples;
    for (double seconds : {0.5, 7.9, 8.1})
        samples.push_back(expected().tensor(caseOf("mlx8", seconds, false)["key"].get<std::string>() + ".samples"));
    std::vector<std::span<const float>> passages;
    for (const Tensor& each : samples)
        passages.push_back(each.values());
    for (bool withContext : {false, true})
        for (int ban : {0, 3}) {
            SCOPED_TRACE(std::to_string(withContext) + " " + std::to_string(ban));
            QwenSpeechModel::DecodingOptions options;
            options.noRepeatNgramSize = ban;
            if (withContext)
                options.contextTokens = caseOf("mlx8", 7.9, true)["context"].get<Ids>();
            int steps = 0;
            const std::vector<Ids> batched = m.decodeBatch(passages, options, [&] { ++steps; });
            ASSERT_EQ(batched.size(), passages.size());
            int longest = 0; // the batch steps while any passage does
            for (std::size_t p = 0; p < passages.size(); ++p) {
                int alone = 0;
                EXPECT_EQ(batched[p], m.decode(passages[p], {}, options, [&] { ++alone; })) << "passage " << p;
                longest = std::max(longest, alone);
            }
            EXPECT_EQ(steps, longest);
        }
    EXPECT_TRUE(m.decodeBatch({}, {}, {}).empty());
}

TEST(QwenSpeechModel, PassagesDecodedTogetherEachWriteTheirOwnDecode) {
    // Lines of two tracks as live captions give them: each its own forced prefix, context and n-gram ban, one
    // running to its cap, one stopped by its own step function while the others go on.
    const QwenSpeechModel& m = model("mlx8");
    std::vector<Tensor> samples;
    for (double seconds : {0.5, 7.9, 8.1})
        samples.push_back(expected().tensor(caseOf("mlx8", seconds, false)["key"].get<std::string>() + ".samples"));
    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stop") {}
    };
    int stopSteps = 0;
    const std::vector<QwenSpeechModel::Passage> passages{
        {.samples = samples[0].values(), .forcedPrefix = m.encode(" hello")},
        {.samples = samples[1].values(),
         .options = {.noRepeatNgramSize = 3, .contextTokens = caseOf("mlx8", 7.9, true)["context"].get<Ids>()}},
        {.samples = samples[2].values(), .forcedPrefix = m.encode(" well then"), .step = [&] {
             if (++stopSteps == 4)
                 throw Stop();
         }},
        {.samples = samples[2].values()},
    };
    const std::vector<QwenSpeechModel::Decoded> together = m.decodeTogether(passages);
    ASSERT_EQ(together.size(), passages.size());
    for (std::size_t p = 0; p < passages.size(); ++p) {
        SCOPED_TRACE(p);
        const auto& passage = passages[p];
        if (p == 2) {
            EXPECT_THROW(std::rethrow_exception(together[p].stopped), Stop);
            EXPECT_EQ(together[p].tokens.size(), 3u);
            const Ids alone = m.decode(passage.samples, passage.forcedPrefix, passage.options, {});
            EXPECT_EQ(together[p].tokens, Ids(alone.begin(), alone.begin() + 3));
            continue;
        }
        EXPECT_FALSE(together[p].stopped);
        EXPECT_EQ(together[p].tokens, m.decode(passage.samples, passage.forcedPrefix, passage.options, {}));
    }
    EXPECT_EQ(std::int64_t(together[0].tokens.size()), QwenSpeechModel::tokenCap(7));
    EXPECT_TRUE(m.decodeTogether({}).empty());
}

TEST(QwenSpeechModel, BatchedStepRefusesInputThatDoesNotFitItsCaches) {
    const QwenTextDecoder& decoder = model("mlx8").textDecoder();
    auto a = decoder.makeCache(4), b = decoder.makeCache(4);
    const Ids two{1, 2};
    const struct {
        const char* what;
        Tensor hidden;
        std::vector<QwenTextDecoder::Cache*> caches;
    } rows[] = {
        {"fewer rows than caches", decoder.embed(std::span(two).first(1)), {&a, &b}},
        {"a repeated cache", decoder.embed(two), {&a, &a}},
        {"a missing cache", decoder.embed(two), {&a, nullptr}},
        {"no caches", Tensor({0, decoder.dimensions().width}), {}},
        {"another width", Tensor({2, decoder.dimensions().width + 1}), {&a, &b}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_THROW(decoder.step(*pool(), row.hidden, row.caches), InferenceError);
    }
    EXPECT_EQ(a.length(), 0);
    EXPECT_EQ(b.length(), 0);
}

// Speech-like audio: three tones whose loudness wanders, the same at every sample index whatever the length,
// loudest in its first second so that every clip of it has the same features' floor; `louderFrom` makes
// everything from there on eight times as loud.
std::vector<float> wandering(double seconds, double louderFrom = 1e9) {
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        const double level = (t >= 0.2 && t < 0.6 ? 0.2 : 0.05) + 0.04 * std::sin(2.1 * t) * std::sin(0.7 * t + 1);
        samples[i] = float((t >= louderFrom ? 8 : 1) * level *
                           (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 660 * t + 3 * std::sin(t)) +
                            0.3 * std::sin(2 * M_PI * 1800 * t)));
    }
    return samples;
}

TEST(QwenSpeechModel, DecodesThatKeepTheirWorkWriteWhatFreshDecodesWrite) {
    // A model of the test's own, so that no other test's decodes are kept in it.
    const QwenSpeechModel m = QwenSpeechModel::load(tinyModels() / "mlx8", pool());
    const std::vector<float> speech = wandering(17.5);
    const auto first = [&](double seconds) { return std::span<const float>(speech).first(std::size_t(seconds * 16000)); };
    const std::vector<float> other = wandering(17.5, 2), louder = wandering(12.5, 11);
    struct Case {
        std::string name;
        std::span<const float> samples;
        Ids prefix;
        std::int64_t audioTokensLent; // 104 a finished 8-s window
        std::int64_t chunksLent;      // whole 1-s chunks alike, the lent windows' included
        bool promptLent;
    };
    const Ids prefix = m.encode(" hello there");
    const std::vector<Case> cases{
        {"8.5 s: nothing kept yet", first(8.5), {}, 0, 0, false},
        {"the same speech 1.5 s on", first(10), {}, 104, 8, true},
        {"again with a forced prefix", first(10), prefix, 104, 10, true},
        // The window's outputs are not lent, as the rest would be encoded unpadded; its chunks' convolutions are.
        {"under a chunk past the window", first(8.6), {}, 0, 8, true},
        {"two windows on", first(17.5), {}, 104, 8, true},
        {"other speech", std::span<const float>(other).first(10 * 16000), {}, 0, 0, false},
        // Louder speech later raises the features' floor, so even the first window reads otherwise.
        {"a loud end on the same start", louder, {}, 0, 0, false},
        {"the first speech once more", first(17.5), {}, 208, 17, true},
        {"chunks alone, under a window", first(5.5), {}, 0, 5, true},
        {"and on from them", first(7.5), {}, 0, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ids fresh = m.decode(c.samples, c.prefix, {}, {});
        const Ids kept = m.decode(c.samples, c.prefix, {.keepsWork = true}, {});
        EXPECT_EQ(kept, fresh);
        EXPECT_EQ(m.lastReused().chunks, c.chunksLent);
        EXPECT_EQ(m.lastReused().audioTokens, c.audioTokensLent);
        // The prompt rows run on from the kept cache: the system turn and the lent audio at least.
        if (c.promptLent)
            EXPECT_GT(m.lastReused().positions, c.audioTokensLent);
        else
            EXPECT_EQ(m.lastReused().positions, 0);
    }
}

TEST(QwenSpeechModel, ADecodeItsStepEndsKeepsItsWorkForTheNext) {
    const QwenSpeechModel m = QwenSpeechModel::load(tinyModels() / "mlx8", pool());
    const std::vector<float> speech = wandering(10);
    struct Stop {};
    int steps = 0;
    EXPECT_THROW(m.decode(speech, {}, {.keepsWork = true},
                          [&] {
                              if (++steps == 2)
                                  throw Stop();
                          }),
                 Stop);
    const Ids fresh = m.decode(speech, {}, {}, {});
    EXPECT_EQ(m.decode(speech, {}, {.keepsWork = true}, {}), fresh);
    EXPECT_EQ(m.lastReused().audioTokens, 104);
    EXPECT_EQ(m.lastReused().chunks, 10);
    EXPECT_GT(m.lastReused().positions, 104);
}

TEST(QwenSpeechModel, TranscriptIsWhatFollowsTheTextTag) {
    const QwenSpeechModel& m = model("mlx8");
    const auto& c = caseOf("mlx8", 7.9, false);
    const Tensor samples = expected().tensor(c["key"].get<std::string>() + ".samples");
    const Ids generated = m.decode(samples.values(), {}, {}, {});
    const auto tag = std::find(generated.begin(), generated.end(), m.specialTokens().asrText);
    ASSERT_NE(tag, generated.end()) << "the fixture writes the tag";
    // The random model writes markers among its words: the transcript holds none of them.
    const std::string transcript = m.transcribe(samples.values(), {}, {});
    EXPECT_EQ(transcript, m.spokenText(generated));
    for (const char* marker : {"<asr_text>", "<|im_start|>", "<|im_end|>", "<|endoftext|>", "<|audio_pad|>"})
        EXPECT_EQ(transcript.find(marker), std::string::npos) << marker << " in " << transcript;
    EXPECT_EQ(m.text(m.encode("language English<asr_text>Hi")), "language English<asr_text>Hi");

    // The tiny vocabulary spells every byte by the id of its value.
    const QwenSpeechModel::SpecialTokens& special = m.specialTokens();
    const auto ids = [&](std::initializer_list<std::variant<std::string, std::int32_t>> parts) {
        Ids all;
        for (const auto& part : parts) {
            if (const auto* text = std::get_if<std::string>(&part)) {
                const Ids encoded = m.encode(*text);
                all.insert(all.end(), encoded.begin(), encoded.end());
            } else {
                all.push_back(std::get<std::int32_t>(part));
            }
        }
        return all;
    };
    struct Case {
        const char* name;
        Ids ids;
        std::string spoken;
    };
    for (const Case& c : {
             Case{"after the task tag", ids({"language English<asr_text> Hello there."}), " Hello there."},
             Case{"no tag (a forced language)", ids({"Hello."}), "Hello."},
             Case{"control tokens mid-stream",
                  ids({"<asr_text>Hel", special.imStart, "lo<|audio_start|> th", special.audioPad, "ere."}),
                  "Hello there."},
             Case{"a second task tag", ids({"language German<asr_text>Ja", special.asrText, "!"}), "Ja!"},
             Case{"an end token", ids({"<asr_text>Bye.", special.imEnd, special.endOfText}), "Bye."},
             Case{"a character cut by a marker", ids({"<asr_text>caf", 0xC3, special.audioEnd, 0xA9}), "caf\xC3\xA9"},
             Case{"bytes that are not UTF-8", ids({"<asr_text>a", 0xE9, "b", 0xC3}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
             Case{"only markers", ids({"language English<asr_text><|im_end|>"}), ""},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m.spokenText(c.ids), c.spoken);
    }
}

TEST(QwenSpeechModel, AudioTakesThePlaceholdersOnlyWhenItsShapeAndCountFit) {
    const QwenTextDecoder& decoder = model("mlx8").textDecoder();
    const std::int64_t width = decoder.dimensions().width;
    const std::int32_t pad = 7;
    const Ids ids{1, pad, 2, pad};
    {
        Tensor audio({2, width});
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = float(i) + 0.5f;
        const Tensor hidden = decoder.embed(ids, pad, audio);
        const Tensor plain = decoder.embed(ids);
        ASSERT_EQ(hidden.shape(), plain.shape());
        for (std::int64_t c = 0; c < width; ++c) {
            EXPECT_EQ(hidden[std::size_t(c)], plain[std::size_t(c)]);
            EXPECT_EQ(hidden[std::size_t(width + c)], audio[std::size_t(c)]);
            EXPECT_EQ(hidden[std::size_t(3 * width + c)], audio[std::size_t(width + c)]);
        }
    }
    const struct {
        const char* name;
        Tensor::Shape shape;
        std::string words;
    } rows[] = {
        {"narrower rows", {2, width - 1}, "audio has shape [2, " + std::to_string(width - 1) + "]"},
        {"wider rows", {2, width + 1}, "audio has shape [2, " + std::to_string(width + 1) + "]"},
        {"one flat row", {2 * width}, "expected [audio tokens, " + std::to_string(width) + "]"},
        {"a third axis", {1, 2, width}, "expected [audio tokens, " + std::to_string(width) + "]"},
        {"fewer tokens", {1, width}, "more audio placeholders than the 1 audio tokens"},
        {"more tokens", {3, width}, "holds 2 audio placeholders for 3 audio tokens"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            decoder.embed(ids, pad, Tensor(row.shape));
            ADD_FAILURE() << "embedded";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), InferenceError::Code::invalidArgument);
            EXPECT_NE(std::string(error.what()).find(row.words), std::string::npos) << error.what();
        }
    }
}

TEST(QwenSpeechModel, PreparesAudioAsTheModelWasGivenIt) {
    EXPECT_EQ(QwenSpeechModel::prepared(std::vector<float>(1600, 0.25f)),
              [] {
                  std::vector<float> v(8000, 0.0f);
                  std::fill_n(v.begin(), 1600, 0.25f);
                  return v;
              }());
    EXPECT_EQ(QwenSpeechModel::prepared(std::vector<float>{2.0f, -1.0f, 0.5f}).front(), 1.0f);
    EXPECT_EQ(QwenSpeechModel::prepared(std::vector<float>{2.0f, -1.0f, 0.5f})[1], -0.5f);
    EXPECT_THROW(QwenSpeechModel::prepared(std::vector<float>{0.1f, NAN}), InferenceError);
}

} // namespace
} // namespace corvanel
