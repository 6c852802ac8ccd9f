// One pass of the speech model over a passage: features and encoder, prefill of the prompt, then a fixed
// number of greedy tokens (end tokens do not stop it, so every run does the same work). Prints the seconds
// of each stage, the real-time factor and the first tokens, and each stage's share of what the machine allows
// (bench/common/Roofline.h): the encoder and the prefill by the arithmetic of their products, decoding by the
// bytes a token reads.
// Usage: bench_asr-rtf <model folder> <samples.f32> <threads> <tokens>
// ASR_RTF_PRODUCTS=float takes the products of many rows in float (as BLAS does) instead of 8-bit integers;
// ASR_RTF_AGREEMENT=1 also prints how far the 8-bit encoder's and prefill's outputs lie from the float ones.
#include "../common/CpuTime.h"
#include "../common/Harness.h"
#include "../common/Roofline.h"
#include "CorvanelKit/Inference/EightBitProducts.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Speech/QwenSpeechModel.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace corvanel;
using bench::secondsSince;

namespace {

// Σ(a − b)² / Σb².
double normalisedError(const Tensor& a, const Tensor& b) {
    double error = 0, power = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        power += double(b[i]) * b[i];
    }
    return error / std::max(power, 1e-30);
}

struct Work {
    double encoderFlops = 0, prefillFlops = 0, bytesPerToken = 0;
};

// The arithmetic of the products (two operations a multiply-add) and the bytes a decoding step must read,
// counted from the shapes; elementwise steps, norms and softmax are left out as small beside them.
Work workOf(const QwenSpeechModel& model, std::int64_t frames, std::int64_t audioTokens, std::int64_t positions,
            int tokens) {
    Work work;
    const QwenAudioEncoder::Dimensions& e = model.audioEncoder().dimensions();
    const auto conv = QwenAudioEncoder::convolvedLength;
    const double chunks = double((frames + e.chunkFrames - 1) / e.chunkFrames);
    const std::int64_t chunk = std::min(frames, e.chunkFrames);
    const double h1 = double(conv(e.melBins)), w1 = double(conv(chunk));
    const double h2 = double(conv(conv(e.melBins))), w2 = double(conv(conv(chunk)));
    const double h3 = double(conv(conv(conv(e.melBins)))), w3 = double(conv(conv(conv(chunk))));
    const double c = double(e.convChannels), t = double(audioTokens), w = double(e.width);
    const double window = double(model.audioEncoder().windowTokens(frames));
    work.encoderFlops = 2 * chunks * 9 * c * (h1 * w1 + c * h2 * w2 + c * h3 * w3) + 2 * t * c * h3 * w +
                        double(e.layers) * (2 * t * (4 * w * w + 2 * w * double(e.ffnWidth)) +
                                            4 * t * std::min(window, t) * w) +
                        2 * t * (w * w + w * double(e.outputWidth));

    const QwenTextDecoder::Dimensions& d = model.textDecoder().dimensions();
    const double width = double(d.width), heads = double(d.heads * d.headWidth),
                 kv = double(d.keyValueHeads * d.headWidth), ffn = double(d.ffnWidth), l = double(positions);
    const double layerWeights = width * (2 * heads + 2 * kv + 3 * ffn);
    work.prefillFlops = double(d.layers) * (2 * l * layerWeights + 2 * heads * l * (l + 1)) +
                        2 * width * double(d.vocabulary);
    // The bench's model holds 8-bit codes in groups of 64, each group's scale and bias as float32 in memory.
    const double bytesPerWeight = 1.0 + 8.0 / 64.0;
    const double averageKeys = l + double(std::max(tokens - 2, 0)) / 2;
    work.bytesPerToken = bytesPerWeight * (double(d.layers) * layerWeights + width * double(d.vocabulary)) +
                         double(d.layers) * 2 * kv * sizeof(float) * averageKeys;
    return work;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: bench_asr-rtf <model folder> <samples.f32> <threads> <tokens>\n";
        return 64;
    }
    const std::vector<float> samples = bench::readSamples(argv[2]);
    const std::size_t threads = std::stoul(argv[3]);
    const int tokens = std::stoi(argv[4]);

    InferenceBackend::shared().setUp(threads);
    if (const char* products = std::getenv("ASR_RTF_PRODUCTS"); products && std::string(products) == "float")
        EightBitProducts::setEnabled(false);
    const bench::Roofline limit = bench::Roofline::measure(*InferenceBackend::shared().pool());
    const auto loadStart = std::chrono::steady_clock::now();
    const QwenSpeechModel model = QwenSpeechModel::load(argv[1], InferenceBackend::shared().pool());
    const double loading = secondsSince(loadStart);

    const auto start = std::chrono::steady_clock::now();
    const double processorStart = bench::processSeconds();
    const Tensor features = model.features(samples);
    const Tensor audio = model.encodeAudio(features);
    const double encoding = secondsSince(start);
    const double processorEncoding = bench::processSeconds() - processorStart;
    const auto prompt = model.prompt(audio.dim(0), {}, {});
    auto cache = model.textDecoder().makeCache(std::int64_t(prompt.size()) + tokens);
    const auto prefillStart = std::chrono::steady_clock::now();
    const double processorPrefillStart = bench::processSeconds();
    Tensor logits = model.prefill(prompt, audio, cache);
    const double prefilling = secondsSince(prefillStart);
    const QwenTextDecoder::Cache prefilled = cache;
    const double processorPrefilling = bench::processSeconds() - processorPrefillStart;
    const double processorDecodeStart = bench::processSeconds();
    const auto decodeStart = std::chrono::steady_clock::now();
    std::vector<std::int32_t> generated;
    for (int i = 0; i < tokens; ++i) {
        std::int32_t best = 0;
        for (std::size_t t = 1; t < logits.size(); ++t)
            if (logits[t] > logits[std::size_t(best)])
                best = std::int32_t(t);
        generated.push_back(best);
        if (i + 1 < tokens)
            logits = model.textDecoder().forward(*InferenceBackend::shared().pool(),
                                                 model.textDecoder().embed(std::span(&best, 1)), cache);
    }
    const double decoding = secondsSince(decodeStart);
    const double processorDecoding = bench::processSeconds() - processorDecodeStart;
    // A batch of passages stepped together: copies of the prefilled cache stand for passages of the same
    // length, each fed its own likeliest token, so one read of the weights a step serves them all.
    const std::size_t batch = QwenTextDecoder::stepBatch;
    std::vector<QwenTextDecoder::Cache> caches(batch, prefilled);
    std::vector<QwenTextDecoder::Cache*> stepped;
    for (auto& each : caches)
        stepped.push_back(&each);
    std::vector<std::int32_t> next(batch, generated.empty() ? 0 : generated.front());
    bool agrees = true;
    const auto batchStart = std::chrono::steady_clock::now();
    for (int i = 1; i < tokens; ++i) {
        const Tensor batchLogits = model.textDecoder().step(*InferenceBackend::shared().pool(),
                                                            model.textDecoder().embed(next), stepped);
        const std::size_t vocabulary = batchLogits.size() / batch;
        for (std::size_t b = 0; b < batch; ++b) {
            const float* row = batchLogits.data() + b * vocabulary;
            next[b] = std::int32_t(std::max_element(row, row + vocabulary) - row);
            // Every copy was prefilled alike, so each must say what the single passage said.
            agrees = agrees && next[b] == generated[std::size_t(i)];
        }
    }
    const double batchDecoding = secondsSince(batchStart);
    const double total = secondsSince(start);
    const double duration = double(samples.size()) / 16000.0;
    std::printf("ours threads %zu load %.2f s encoder %.3f s prefill %.3f s (%zu positions) decode %.3f s total %.3f s "
                "rtf %.4f\n",
                threads, loading, encoding, prefilling, prompt.size(), decoding, total, total / duration);
    const Work work = workOf(model, features.dim(1), audio.dim(0), std::int64_t(prompt.size()), tokens);
    std::printf("roofline threads %zu: sgemm %.1f GFLOP/s triad %.2f GB/s; encoder %.1f GFLOP at %.1f GFLOP/s "
                "(%.2f of sgemm); prefill %.1f GFLOP at %.1f GFLOP/s (%.2f of sgemm); decode %.1f ms a token, "
                "%.0f MB a token at %.2f GB/s (%.2f of triad)\n",
                threads, limit.gflops, limit.bytesPerSecond / 1e9, work.encoderFlops / 1e9,
                work.encoderFlops / encoding / 1e9, work.encoderFlops / encoding / 1e9 / limit.gflops,
                work.prefillFlops / 1e9, work.prefillFlops / prefilling / 1e9,
                work.prefillFlops / prefilling / 1e9 / limit.gflops, 1e3 * decoding / std::max(1, tokens - 1),
                work.bytesPerToken / 1e6, work.bytesPerToken * (tokens - 1) / decoding / 1e9,
                work.bytesPerToken * (tokens - 1) / decoding / limit.bytesPerSecond);
    // On a shared machine the wall times above depend on what else runs; the processor time each stage took
    // on all threads together says how much work it is and how much of it was waiting or spinning.
    std::printf("processor threads %zu: encoder %.3f s prefill %.3f s decode %.3f s\n", threads, processorEncoding,
                processorPrefilling, processorDecoding);
    std::printf("batch threads %zu: %zu passages %.1f ms a step, %.1f tokens a second against one passage's %.1f "
                "(%.2fx); its tokens %s the passage's\n",
                threads, batch, 1e3 * batchDecoding / std::max(1, tokens - 1),
                double(batch) * (tokens - 1) / batchDecoding, (tokens - 1) / decoding,
                double(batch) * decoding / batchDecoding, agrees ? "are" : "are NOT");
    std::printf("tokens");
    for (std::size_t i = 0; i < generated.size() && i < 10; ++i)
        std::printf(" %d", generated[i]);
    std::printf("\n");
    if (const char* agreement = std::getenv("ASR_RTF_AGREEMENT"); agreement && std::string(agreement) == "1") {
        // Each stage from the same input both ways, so that the prefill's figure is its own.
        const bool eightBit = EightBitProducts::enabled();
        const auto stages = [&](bool on, Tensor& encoded, Tensor& prefilled) {
            EightBitProducts::setEnabled(on);
            encoded = model.encodeAudio(features);
            auto fresh = model.textDecoder().makeCache(std::int64_t(prompt.size()) + 1);
            prefilled = model.prefill(prompt, audio, fresh);
        };
        Tensor encoded8, prefilled8, encodedFloat, prefilledFloat;
        stages(true, encoded8, prefilled8);
        stages(false, encodedFloat, prefilledFloat);
        EightBitProducts::setEnabled(eightBit);
        std::printf("agreement: encoder %.3g prefill %.3g (normalised squared error of the 8-bit path against "
                    "float)\n",
                    normalisedError(encoded8, encodedFloat), normalisedError(prefilled8, prefilledFloat));
    }
    return 0;
}
