// One alignment of a passage: features and encoder, then the decoder's single pass over the audio and the
// words with their timestamps, and the class head at the timestamps. Prints the seconds of each stage, the
// real-time factor and the first classes, and writes the input ids for the reference to run on, with the
// encoder's outputs beside them (audio.f32) for it to compare.
// Usage: bench_aligner-rtf <model folder> <samples.f32> <text file> <threads> <ids out>
#include "../common/Harness.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Speech/QwenForcedAligner.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace corvanel;
using bench::secondsSince;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: bench_aligner-rtf <model folder> <samples.f32> <text file> <threads> <ids out>\n";
        return 64;
    }
    const std::vector<float> samples = bench::readSamples(argv[2]);
    std::ifstream textFile(argv[3]);
    const std::string text((std::istreambuf_iterator<char>(textFile)), std::istreambuf_iterator<char>());
    const std::size_t threads = std::stoul(argv[4]);

    InferenceBackend::shared().setUp(threads);
    const auto loadStart = std::chrono::steady_clock::now();
    const QwenForcedAligner aligner = QwenForcedAligner::load(argv[1], InferenceBackend::shared().pool());
    const double loading = secondsSince(loadStart);

    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> words = QwenForcedAligner::words(text, "English");
    const Tensor audio = aligner.encodeAudio(samples);
    const double encoding = secondsSince(start);
    const std::vector<std::int32_t> prompt = aligner.prompt(audio.dim(0), words);
    const auto decoderStart = std::chrono::steady_clock::now();
    const std::vector<std::int32_t> classes = aligner.classes(prompt, audio);
    const double decoding = secondsSince(decoderStart);
    std::vector<double> milliseconds;
    for (std::int32_t c : classes)
        milliseconds.push_back(double(c) * aligner.segmentMilliseconds());
    const auto times = QwenForcedAligner::monotonic(milliseconds);
    const double total = secondsSince(start);

    const std::filesystem::path idsPath = argv[5];
    std::ofstream ids(idsPath, std::ios::binary);
    ids.write(reinterpret_cast<const char*>(prompt.data()), std::streamsize(prompt.size() * sizeof(std::int32_t)));
    std::ofstream encoded(idsPath.parent_path() / "audio.f32", std::ios::binary);
    encoded.write(reinterpret_cast<const char*>(audio.data()), std::streamsize(audio.size() * sizeof(float)));
    const double duration = double(samples.size()) / 16000.0;
    std::printf("ours threads %zu load %.2f s encoder %.3f s decoder %.3f s (%zu positions, %zu words) total %.3f s "
                "rtf %.4f\n",
                threads, loading, encoding, decoding, prompt.size(), words.size(), total, total / duration);
    std::printf("classes");
    for (std::size_t i = 0; i < classes.size() && i < 10; ++i)
        std::printf(" %d", classes[i]);
    std::printf("\nlast time %lld ms\n", times.empty() ? 0LL : static_cast<long long>(times.back()));
    return 0;
}
