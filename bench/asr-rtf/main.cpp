// One pass of the speech model over a passage: features and encoder, prefill of the prompt, then a fixed
// number of greedy tokens (end tokens do not stop it, so every run does the same work). Prints the seconds
// of each stage, the real-time factor and the first tokens.
// Usage: bench_asr-rtf <model folder> <samples.f32> <threads> <tokens>
#include "../common/Harness.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Speech/QwenSpeechModel.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace corvanel;
using bench::secondsSince;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: bench_asr-rtf <model folder> <samples.f32> <threads> <tokens>\n";
        return 64;
    }
    const std::vector<float> samples = bench::readSamples(argv[2]);
    const std::size_t threads = std::stoul(argv[3]);
    const int tokens = std::stoi(argv[4]);

    InferenceBackend::shared().setUp(threads);
    const auto loadStart = std::chrono::steady_clock::now();
    const QwenSpeechModel model = QwenSpeechModel::load(argv[1], InferenceBackend::shared().pool());
    const double loading = secondsSince(loadStart);

    const auto start = std::chrono::steady_clock::now();
    const Tensor audio = model.encodeAudio(model.features(samples));
    const double encoding = secondsSince(start);
    const auto prompt = model.prompt(audio.dim(0), {}, {});
    auto cache = model.textDecoder().makeCache(std::int64_t(prompt.size()) + tokens);
    const auto prefillStart = std::chrono::steady_clock::now();
    Tensor logits = model.prefill(prompt, audio, cache);
    const double prefilling = secondsSince(prefillStart);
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
    const double total = secondsSince(start);
    const double duration = double(samples.size()) / 16000.0;
    std::printf("ours threads %zu load %.2f s encoder %.3f s prefill %.3f s (%zu positions) decode %.3f s total %.3f s "
                "rtf %.4f\n",
                threads, loading, encoding, prefilling, prompt.size(), decoding, total, total / duration);
    std::printf("tokens");
    for (std::size_t i = 0; i < generated.size() && i < 10; ++i)
        std::printf(" %d", generated[i]);
    std::printf("\n");
    return 0;
}
