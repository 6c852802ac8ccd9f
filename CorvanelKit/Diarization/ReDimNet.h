#pragma once

#include "CorvanelKit/Diarization/ReDimNetConfig.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// The ReDimNet voice-embedding network on log-mel features [bands, frames]. A stem turns the features into
// channels × bands; each stage mixes the outputs of all stages before it, pools the bands (and in ReDimNet2 the
// time) by its stride, runs its 2D blocks, and a time-context block with attention over the 1D form; a last mix,
// attentive statistics pooling and a linear layer give the embedding. The stage table comes from the model
// folder's config.json, the weights from its model.safetensors, under the names of the published checkpoints.
// The loaded weights never change, so one network serves any number of runs, one at a time.
class ReDimNet : public VoiceEmbedder::Network {
public:
    static constexpr const char* configFileName = "config.json";
    static constexpr const char* weightsFileName = "model.safetensors";

    // The checkpoint names of the weights by role.
    struct TensorNames {
        static std::string stem(int layer);                       // "backbone.stem.0", ".1"
        static std::string stageWeights(int stage);               // "backbone.stage0.0.w"
        static std::string entry(int stage);                      // "backbone.stage0.2"
        static std::string block(int stage, int block);           // "backbone.stage0.3.conv_block"
        static std::string squeeze(int stage, int blocks);        // "backbone.stage0.<3 + blocks>"
        static std::string timeContext(int stage, int blocks, bool squeezes);
        static std::string finalWeights();                        // "backbone.fin_wght1d.w"
        static std::string mixer(int layer);                      // "backbone.mfa.0", ".1"
    };

    // Reads config.json and model.safetensors from the model folder and checks every weight against the
    // config: a missing one, one of another shape ("got [3], expected [4]"), or one the network has no place
    // for throws InferenceError naming it.
    static std::unique_ptr<ReDimNet> load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool = {});
    ReDimNet(ReDimNetConfig config, const SafetensorsFile& weights, std::shared_ptr<ThreadPool> pool);
    ~ReDimNet() override;

    const ReDimNetConfig& config() const noexcept { return config_; }

    // features [bands, frames] → [embedDim]. The frames are cut to a multiple of the total time stride.
    // Throws InferenceError (invalidArgument) for another band count or too few frames.
    Tensor forward(const Tensor& features) const;
    std::vector<float> embedding(std::span<const float> features, std::size_t frames) override;
    // A batch of more than one clip runs its clips at once, each whole on one thread of the pool with buffers of
    // its own: a short clip gives a thread too little to share out, so clips rather than frames are spread.
    std::vector<std::vector<float>> embeddings(std::span<const Input> batch) override;

    struct Weights;
    struct Buffers;

private:
    // features [bands, available] at `features`, read in place, with the buffers of one run at a time.
    Tensor forward(const float* features, std::int64_t available, Buffers& buffers) const;
    void check(std::span<const float> features, std::size_t frames) const;

    ReDimNetConfig config_;
    std::unique_ptr<const Weights> weights_;
    std::unique_ptr<Buffers> buffers_;
    // The buffers of a batch's runs, one set a thread that ran a clip of it, kept for the next batch.
    std::mutex spareMutex_;
    std::vector<std::unique_ptr<Buffers>> spareBuffers_;
    std::shared_ptr<ThreadPool> pool_;
};

} // namespace corvanel
