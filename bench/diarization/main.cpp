// The window diarizer over a track as the room pass runs it: the whole-track diarization, then the voice
// activity over windows a second apart on 2 lanes with the voices it found, on the full-size segmentation
// network and ReDimNet with random weights. Prints the seconds of each, writes the lengths of the stretches
// it embedded so that the reference can embed the same, and the log-probabilities of one frame of the first
// window for the reference to compare.
// Usage: bench_diarization <segmentation.onnx> <embedder folder> <samples.f32> <threads> <plan file>
#include "../common/Harness.h"
#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Diarization/SegmentationNetwork.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Diarization/WindowDiarizer.h"
#include "CorvanelKit/Inference/InferenceBackend.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace corvanel;
using bench::secondsSince;

namespace {

class BenchModels : public WindowDiarizer::Models {
public:
    BenchModels(std::filesystem::path segmentation, std::shared_ptr<VoiceEmbedder> embedder)
        : segmentation_(std::move(segmentation)), embedder_(std::make_shared<Recording>(std::move(embedder))) {}

    std::unique_ptr<WindowDiarizer::SegmentationModel> segmentationModel(std::stop_token) override {
        return std::make_unique<Network>(OnnxWeights::open(segmentation_));
    }
    std::shared_ptr<WindowDiarizer::Embedder> embedder() override { return embedder_; }

    void embedOneAtATime(bool one) { embedder_->oneAtATime = one; }
    // The lengths embedded since the last call.
    std::vector<std::size_t> takeLengths() {
        std::lock_guard lock(embedder_->mutex);
        return std::exchange(embedder_->lengths, {});
    }

private:
    struct Network : WindowDiarizer::SegmentationModel {
        explicit Network(const OnnxWeights& weights) : network(weights) {}
        std::vector<WindowDiarizer::Frames> segments(std::span<const float> chunk) override {
            return {network.activities(chunk)};
        }
        SegmentationNetwork network;
    };
    struct Recording : WindowDiarizer::Embedder {
        explicit Recording(std::shared_ptr<VoiceEmbedder> embedder) : embedder(std::move(embedder)) {}
        std::optional<std::vector<float>> embedding(std::span<const float> samples, std::stop_token stop) override {
            {
                std::lock_guard lock(mutex);
                if (samples.size() >= VoiceEmbedder::shortestStretch)
                    lengths.push_back(samples.size());
            }
            return embedder->embedding(samples, VoiceEmbedder::Range{0, samples.size()}, stop);
        }
        // As the standard models embed a diarization's clips: in the embedder's batches, unless told to take
        // them one at a time.
        std::vector<std::optional<std::vector<float>>> embeddings(std::span<const std::span<const float>> clips,
                                                                  std::stop_token stop) override {
            if (oneAtATime)
                return WindowDiarizer::Embedder::embeddings(clips, stop);
            {
                std::lock_guard lock(mutex);
                for (const std::span<const float> clip : clips)
                    if (clip.size() >= VoiceEmbedder::shortestStretch)
                        lengths.push_back(clip.size());
            }
            return embedder->embeddings(clips, stop);
        }
        std::shared_ptr<VoiceEmbedder> embedder;
        bool oneAtATime = false;
        std::mutex mutex;
        std::vector<std::size_t> lengths;
    };

    std::filesystem::path segmentation_;
    std::shared_ptr<Recording> embedder_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: bench_diarization <segmentation.onnx> <embedder folder> <samples.f32> <threads> <plan>\n";
        return 64;
    }
    const std::vector<float> samples = bench::readSamples(argv[3]);
    const std::size_t threads = std::stoul(argv[4]);
    InferenceBackend::shared().setUp(threads);

    VoiceEmbedder::Environment environment;
    environment.modelURL = argv[2];
    environment.loader = [](const std::filesystem::path& url, ComputeUnits) -> std::unique_ptr<VoiceEmbedder::Network> {
        return ReDimNet::load(url, InferenceBackend::shared().pool());
    };
    VoiceEmbedder::Table table(environment);
    const auto embedder = table.shared(VoiceEmbedder::Processor::gpu);
    const auto models = std::make_shared<BenchModels>(argv[1], embedder);
    const WindowDiarizer diarizer(WindowDiarizer::Environment{models, [](const std::string& line) {
                                                                   std::printf("log %s\n", line.c_str());
                                                               }});

    // BENCH_BATCHES=compare first diarizes with the clips embedded one at a time, to print beside the batches.
    const char* batches = std::getenv("BENCH_BATCHES");
    std::optional<WindowDiarizer::Diarization> alone;
    if (batches && std::string(batches) == "compare") {
        models->embedOneAtATime(true);
        const auto aloneStarted = std::chrono::steady_clock::now();
        alone = diarizer.diarization(samples, std::nullopt);
        const double seconds = secondsSince(aloneStarted);
        models->embedOneAtATime(false);
        models->takeLengths();
        std::printf("one clip at a time: diarization %.4f s\n", seconds);
    }
    const auto started = std::chrono::steady_clock::now();
    const WindowDiarizer::Diarization diarization = diarizer.diarization(samples, std::nullopt);
    const double diarizing = secondsSince(started);
    const std::vector<std::size_t> diarizeLengths = models->takeLengths();
    if (alone) {
        double largest = 0;
        for (const auto& [speaker, print] : alone->voiceprints)
            if (const auto found = diarization.voiceprints.find(speaker); found != diarization.voiceprints.end())
                for (std::size_t i = 0; i < print.vector.size() && i < found->second.vector.size(); ++i)
                    largest = std::max(largest, double(std::abs(print.vector[i] - found->second.vector[i])));
        std::printf("batches against one clip at a time: segments %s, %zu and %zu voices, voiceprints differ by at "
                    "most %.3g\n",
                    alone->segments == diarization.segments ? "the same" : "DIFFERENT", alone->voiceprints.size(),
                    diarization.voiceprints.size(), largest);
    }

    // The voices found; with random weights a track may give fewer than two, and then stretches of the track
    // stand in so that the activity has voices to tell apart.
    VoiceprintMap voices = diarization.voiceprints;
    for (std::size_t start : {std::size_t(0), samples.size() / 2}) {
        if (voices.size() >= 2)
            break;
        const std::span<const float> piece(samples.data() + start, std::min<std::size_t>(80000, samples.size() - start));
        if (auto vector = embedder->embedding(piece))
            voices.emplace(SpeakerID::cluster(std::int64_t(voices.size()) + 100),
                           Voiceprint{std::string(Voiceprint::currentModel), *vector, 5.0});
    }
    models->takeLengths();

    const auto activityStarted = std::chrono::steady_clock::now();
    const VoiceActivity activity =
        diarizer.voiceActivity(samples, voices, 2, WindowDiarizer::activityStep, {});
    const double measuring = secondsSince(activityStarted);
    const std::vector<std::size_t> activityLengths = models->takeLengths();

    std::ofstream plan(argv[5]);
    plan << "diarization";
    for (std::size_t length : diarizeLengths)
        plan << ' ' << length;
    plan << "\nactivity";
    for (std::size_t length : activityLengths)
        plan << ' ' << length;
    plan << '\n';

    const SegmentationNetwork network(OnnxWeights::open(argv[1]), InferenceBackend::shared().pool());
    const Tensor logs = network.logProbabilities(std::span<const float>(samples.data(), 160000));
    std::printf("ours threads %zu diarization %.4f activity %.4f segments %zu voices %zu embedded %zu %zu frames %zu\n",
                threads, diarizing, measuring, diarization.segments.size(), voices.size(), diarizeLengths.size(),
                activityLengths.size(), activity.frames());
    // Sums that tell whether two builds measured the same activity.
    double scores = 0, strangers = 0;
    for (const float v : activity.scores)
        scores += v;
    for (const float v : activity.strangers)
        strangers += v;
    std::printf("activity sums: scores %.9g strangers %.9g\n", scores, strangers);
    std::printf("logprobs");
    for (int k = 0; k < 7; ++k)
        std::printf(" %.6f", logs[std::size_t(100 * 7 + k)]);
    std::printf("\n");
    return 0;
}
