// The voice embedder over one 10 s piece: features, then the network, through the cpu embedder as the live
// identifier runs it. Prints the median seconds of the runs and the embedding, for the reference to compare.
// Usage: bench_embedder <model folder> <samples.f32> <threads> <runs>
#include "../common/Harness.h"
#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Inference/InferenceBackend.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace corvanel;
using bench::secondsSince;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: bench_embedder <model folder> <samples.f32> <threads> <runs>\n";
        return 64;
    }
    const std::vector<float> samples = bench::readSamples(argv[2]);
    const std::size_t threads = std::stoul(argv[3]);
    const int runs = std::stoi(argv[4]);

    InferenceBackend::shared().setUp(threads);
    VoiceEmbedder::Environment environment;
    environment.modelURL = argv[1];
    environment.loader = [](const std::filesystem::path& url, ComputeUnits) -> std::unique_ptr<VoiceEmbedder::Network> {
        return ReDimNet::load(url, InferenceBackend::shared().pool());
    };
    VoiceEmbedder::Table table(environment);
    const auto embedder = table.shared(VoiceEmbedder::Processor::cpu);

    std::vector<double> featureTimes, totalTimes;
    std::optional<VoiceEmbedder::Embedding> embedding;
    embedder->embedding(samples); // warm-up
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto features = VoiceEmbedder::features(samples);
        featureTimes.push_back(secondsSince(start));
        const auto whole = std::chrono::steady_clock::now();
        embedding = embedder->embedding(samples);
        totalTimes.push_back(secondsSince(whole));
    }
    std::printf("ours threads %zu features %.4f total %.4f\n", threads, bench::median(featureTimes),
                bench::median(totalTimes));
    std::printf("embedding");
    if (embedding)
        for (float value : *embedding)
            std::printf(" %.6f", value);
    std::printf("\n");
    return embedding ? 0 : 1;
}
