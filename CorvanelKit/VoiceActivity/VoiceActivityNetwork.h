#pragma once

#include "CorvanelKit/Inference/Lstm.h"
#include "CorvanelKit/Inference/OnnxWeights.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// The Silero voice-activity network at 16 kHz, read from its published ONNX file. Each call sees 512 new
// samples after the last 64 samples of the previous call; the fixed STFT, four convolutions, one LSTM cell
// and a one-channel projection give the probability that the chunk holds speech. The loaded weights never
// change, so one network may serve many tracks; what one track carries from chunk to chunk is its `State`.
class VoiceActivityNetwork {
public:
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t chunkSamples = 512;
    static constexpr std::int64_t contextSamples = 64;
    static constexpr std::int64_t blockSamples = 4096; // 8 chunks, the step of the streaming detector
    static constexpr std::int64_t hiddenSize = 128;

    // What a track carries between chunks: the LSTM's hidden and cell state and the last samples it saw.
    struct State {
        Lstm::State lstm = Lstm::zeroState(hiddenSize);
        std::array<float, contextSamples> context{};
    };

    // The ONNX names of the weights by role, in the 16 kHz branch of the graph.
    struct TensorNames {
        static constexpr const char* prefix = "If_0_then_branch__Inline_0__";
        static constexpr const char* stftBasis = "stft.forward_basis_buffer";
        static constexpr const char* encoderWeight[4] = {
            "encoder.0.reparam_conv.weight", "encoder.1.reparam_conv.weight", "encoder.2.reparam_conv.weight",
            "encoder.3.reparam_conv.weight"};
        static constexpr const char* encoderBias[4] = {
            "encoder.0.reparam_conv.bias", "encoder.1.reparam_conv.bias", "encoder.2.reparam_conv.bias",
            "encoder.3.reparam_conv.bias"};
        static constexpr const char* lstmWeightIh = "decoder.rnn.weight_ih";
        static constexpr const char* lstmWeightHh = "decoder.rnn.weight_hh";
        static constexpr const char* lstmBiasIh = "decoder.rnn.bias_ih";
        static constexpr const char* lstmBiasHh = "decoder.rnn.bias_hh";
        static constexpr const char* outputWeight = "decoder.decoder.2.weight";
        static constexpr const char* outputBias = "decoder.decoder.2.bias";
    };

    // Reads and checks every weight: a missing one, or one of another type or shape, throws InferenceError
    // naming it ("... got [3], expected [4]"); so does a file that cannot be read or is damaged.
    static VoiceActivityNetwork open(const std::filesystem::path& path);
    explicit VoiceActivityNetwork(const OnnxWeights& weights);

    // The speech probability of 512 new samples; `state` moves on by one chunk.
    float chunkProbability(std::span<const float> chunk, State& state) const;
    // A block of 4096 samples as its 8 chunks in order, scored by the largest of their probabilities.
    // Throws InferenceError (invalidArgument) for a block of another length.
    float blockProbability(std::span<const float> block, State& state) const;
    // The probability of every chunk of a whole track from its first sample, the last one padded with zeros.
    // A chunk of exact zeros (what echo suppression leaves) scores 0 without the network, and the state
    // starts afresh after it. `between` runs after every `chunksBetween` chunks, to give way or to stop.
    static constexpr std::size_t chunksBetween = 1024;
    std::vector<float> trackProbabilities(std::span<const float> samples,
                                          const std::function<void()>& between = {}) const;

private:
    static constexpr std::int64_t stftBins = 129;
    static constexpr std::int64_t stftWindow = 256;
    static constexpr std::int64_t stftHop = 128;
    static constexpr std::int64_t stftFrames = 4;
    static constexpr std::int64_t encoderStride[4] = {1, 2, 2, 1};

    Tensor stftBasis_;        // [258, 256]
    Tensor encoderWeight_[4]; // [out, in · 3]
    Tensor encoderBias_[4];
    Tensor lstmWeightIh_, lstmWeightHh_, lstmBiasIh_, lstmBiasHh_;
    Tensor outputWeight_; // [128]
    float outputBias_ = 0;
    std::shared_ptr<ThreadPool> pool_; // one thread: a chunk is far too small to split
};

} // namespace corvanel
