// Scores blocks of 4096 samples (eight chunks of 512, the state carried) with the voice-activity network on
// one thread, as the live detector does, and prints how many blocks it scores per second. run.sh puts the
// same count beside it for onnxruntime running the same model file.
//
//     bench_vad MODEL.onnx [blocks, default 3000]
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

using namespace corvanel;

namespace {

// Tones and quiet noise in turns; what a chunk costs does not depend on what it holds, and both sides score
// the same samples, so their mean scores must agree. Kept in step with reference.js.
std::vector<float> benchSignal(std::size_t samples) {
    std::vector<float> out(samples);
    std::uint32_t seed = 0x2545f491u;
    for (std::size_t n = 0; n < samples; ++n) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const double hiss = double(seed) / 4294967296.0 - 0.5;
        const double t = double(n) / 16000.0;
        const bool voiced = std::fmod(t, 3.0) < 1.5;
        const double tone = std::sin(2 * M_PI * 150 * t) + 0.5 * std::sin(2 * M_PI * 450 * t) +
                            0.25 * std::sin(2 * M_PI * 1200 * t);
        out[n] = float(voiced ? 0.1 * tone * (0.5 - 0.5 * std::cos(2 * M_PI * 4 * t)) + 0.005 * hiss : 0.003 * hiss);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_vad MODEL.onnx [blocks]\n");
        return 64;
    }
    const std::size_t blocks = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3000;
    try {
        const auto network = VoiceActivityNetwork::open(argv[1]);
        const std::size_t length = std::size_t(VoiceActivityNetwork::blockSamples);
        const std::vector<float> signal = benchSignal(blocks * length);

        VoiceActivityNetwork::State warm;
        for (std::size_t b = 0; b < 20 && b < blocks; ++b)
            network.blockProbability(std::span<const float>(signal.data() + b * length, length), warm);

        VoiceActivityNetwork::State state;
        double sum = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t b = 0; b < blocks; ++b)
            sum += network.blockProbability(std::span<const float>(signal.data() + b * length, length), state);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("ours %.1f blocks/s (%zu blocks, mean score %.4f)\n", double(blocks) / seconds, blocks,
                    sum / double(blocks));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_vad: %s\n", error.what());
        return 1;
    }
    return 0;
}
