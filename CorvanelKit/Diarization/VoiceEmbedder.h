#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelKit/Inference/ComputeUnits.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvanel {

// Turns a stretch of speech (16 kHz mono float samples) into a unit-length voice embedding: log-mel features
// computed here, then the voice-embedding network. One embedder is shared per processor; model runs of one
// embedder are serialised on its own queue. The `gpu` embedder lets its model go after 5 s without a run and
// can reload it after 64 changes of the input length (as the network runtime of the other platform needs);
// the `cpu` embedder keeps its model for the life of the process. On this platform both run on the
// processor, and the network keeps nothing per input length, so the standard embedders never reload on
// length changes: a pass's speaker step loads the model once.
//
// Thread use: every operation may be called from any thread. Features are computed on the caller's thread;
// predictions wait for their turn on the queue, where the model and its counts are touched only.
class VoiceEmbedder {
public:
    enum class Processor { gpu, cpu };

    using Embedding = std::vector<float>;

    static constexpr std::size_t sampleRate = 16000;
    static constexpr std::size_t longestPiece = 160000;
    static constexpr std::size_t shortestStretch = 5200;
    static constexpr std::size_t shortestFeaturePiece = 240;
    static constexpr std::size_t fewestFrames = 32;
    static constexpr std::size_t melBands = 72;
    static constexpr std::size_t frameLength = 400;
    static constexpr std::size_t hop = 160;
    static constexpr std::size_t fftSize = 512;
    static constexpr std::size_t spectrumBins = 256; // the Nyquist bin is dropped
    static constexpr float preEmphasis = 0.97f;
    static constexpr float smallestNorm = 1e-6f;
    static constexpr double idleSeconds = 5.0;
    // The feature frames one batch of `embeddings` hands the network: sixteen of the longest pieces, 160 s of
    // audio (11.5 MB of features); the network runs at most a pool's threads of them at once.
    static constexpr std::size_t batchFrames = 16 * (longestPiece / hop);
    static constexpr int lengthChangesBeforeReload = 64;
    // The model folder in the application's data folder.
    static constexpr const char* modelFolderName = "ReDimNet2B3.mlmodelc";

    // Log-mel features of one piece: `melBands` bands of `frames` values each, band after band.
    struct Features {
        std::vector<float> values;
        std::size_t frames = 0;
    };

    // A sample range [start, end) in the indices of the caller's sample array.
    struct Range {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t length() const { return end - start; }
        bool operator==(const Range&) const = default;
    };

    struct Halves {
        std::optional<Embedding> whole, first, second;
    };

    // The loaded voice-embedding network. `features` holds melBands × frames values, band after band;
    // the result is the raw output "embedding", empty when the network gave none. Called on the embedder's
    // queue only.
    class Network {
    public:
        struct Input {
            std::span<const float> features;
            std::size_t frames = 0;
        };
        virtual ~Network() = default;
        virtual std::vector<float> embedding(std::span<const float> features, std::size_t frames) = 0;
        // The outputs of a batch, in its order, as `embedding` gives each; by default one after another.
        virtual std::vector<std::vector<float>> embeddings(std::span<const Input> batch);
    };
    // Loads the network from the model folder; throws whatever the load fails with.
    using NetworkLoader = std::function<std::unique_ptr<Network>(const std::filesystem::path& url, ComputeUnits)>;

    // What embedders are made with.
    struct Environment {
        std::filesystem::path modelURL;
        NetworkLoader loader;
        // Makes the model folder when it is missing (downloads and converts the published checkpoint); none
        // leaves a missing folder missing. Throws what the fetch fails with.
        std::function<void(const std::filesystem::path& url)> fetch;
        ContinuousClock* clock = &ContinuousClock::system(); // the let-go's time; outlives the embedders
        // The `gpu` embedder's length changes before it reloads its model; 0 never reloads on them.
        int lengthChangesBeforeReload = VoiceEmbedder::lengthChangesBeforeReload;
        // The model folder in the application's data folder, fetched on first need from the sources the
        // user's settings give, the ReDimNet reader and the system clock.
        static Environment standard();
    };

    // The embedders of one environment, one per processor, each made once by whoever asks first; a failed
    // making is forgotten so that the next request tries again. The lock is never held while a model loads.
    class Table {
    public:
        explicit Table(Environment environment);
        std::shared_ptr<VoiceEmbedder> shared(Processor processor);

    private:
        struct Making {
            std::uint64_t attempt = 0;
            std::shared_future<std::shared_ptr<VoiceEmbedder>> embedder;
        };
        Environment environment_;
        std::mutex mutex_;
        std::map<Processor, Making> makings_;
        std::uint64_t attempts_ = 0;
    };

    // The shared embedder of the process for the processor. Throws the fetch's error, FileError (noSuchFile)
    // when the model folder is still missing, or the load's error.
    static std::shared_ptr<VoiceEmbedder> shared(Processor processor);

    ~VoiceEmbedder();
    VoiceEmbedder(const VoiceEmbedder&) = delete;
    VoiceEmbedder& operator=(const VoiceEmbedder&) = delete;

    // The embedding of one piece (normally at most `longestPiece` samples): none when it gives fewer than
    // 32 frames or the network's output is unusable (near-zero norm, a value that is not finite). Throws
    // CancellationError when `stop` was requested before it started, and the network's errors.
    std::optional<Embedding> embedding(std::span<const float> piece, std::stop_token stop = {});
    // The embedding of a stretch of any length: none below `shortestStretch` samples, else its pieces'
    // embeddings averaged by piece length. `range` is in the indices of `samples`.
    std::optional<Embedding> embedding(std::span<const float> samples, Range range, std::stop_token stop = {});
    // The embeddings of several stretches, in their order, each as `embedding(samples, range)` gives it: their
    // pieces go to the network in batches of at most `batchFrames` feature frames (the first piece of a batch
    // always goes), so that the network's runs can share the processor's threads, while the features and
    // activations held at once stay bounded by the cap. Throws as `embedding` does.
    std::vector<std::optional<Embedding>> embeddings(std::span<const std::span<const float>> stretches,
                                                     std::stop_token stop = {});
    // The whole stretch and each of its halves.
    Halves embeddingWithHalves(std::span<const float> samples, Range range, std::stop_token stop = {});

    // The ranges a stretch is cut into: ⌈L / longestPiece⌉ pieces of ⌊L / n⌋ samples, the last one taking
    // the remainder.
    static std::vector<Range> pieces(Range range);
    // The features of a piece; none (0 frames) below `shortestFeaturePiece` samples.
    static Features features(std::span<const float> piece);
    // The weighted sum of the embeddings present, brought to unit length; none when nothing usable is left.
    static std::optional<Embedding> weightedMean(const std::vector<std::pair<std::optional<Embedding>, double>>& pairs);
    // The 256 × 72 triangular filterbank on the mel scale, row by spectrum bin.
    static const std::vector<float>& melFilterbank();

    // What the queue holds, read on it: for tests and diagnostics.
    struct Counts {
        bool loaded = false;
        std::optional<std::size_t> lastFrames;
        int lengthChanges = 0;
        std::int64_t clips = 0;
        std::int64_t loads = 0;
    };
    Counts counts();

    bool usesGPU() const noexcept { return usesGPU_; }
    const std::filesystem::path& url() const noexcept { return url_; }

private:
    friend class Table;
    // Makes an embedder and loads its model; throws as `shared` does.
    VoiceEmbedder(Processor processor, const Environment& environment);

    std::unique_ptr<Network> load() const;
    std::vector<float> predict(std::span<const float> features, std::size_t frames);
    std::vector<std::vector<float>> predict(std::span<const Network::Input> batch);
    // The network's input for the piece: its features cut to a multiple of 4 frames; none below `fewestFrames`.
    static std::optional<std::pair<std::vector<float>, std::size_t>> networkInput(std::span<const float> piece);
    // The output brought to unit length; none when it is empty, not finite or of near-zero norm.
    static std::optional<Embedding> normalised(Embedding output);
    Network& network(std::size_t frames);
    void letGo(std::uint64_t generation);

    std::filesystem::path url_;
    ComputeUnits configuration_;
    bool usesGPU_;
    NetworkLoader loader_;
    ContinuousClock* clock_;
    int lengthChangesBeforeReload_;
    SerialQueue queue_;
    // Touched on the queue only.
    std::unique_ptr<Network> network_;
    std::optional<std::size_t> lastFrames_;
    int lengthChanges_ = 0;
    std::int64_t clips_ = 0;
    std::int64_t loads_ = 0;
    std::unique_ptr<std::jthread> rest_; // sleeps until the let-go; stopped and joined when replaced
    std::uint64_t restGeneration_ = 0;
};

} // namespace corvanel
