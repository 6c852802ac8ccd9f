#pragma once

#include "CorvanelKit/Inference/QuantizedMatrix.h"
#include "CorvanelKit/Inference/StoredMatrix.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

// The speech model's audio tower. The log-mel features are cut into chunks of 100 frames; each chunk goes
// through three 3×3 stride-2 convolutions with GELU on its own (time 100 → 13 positions, mel 128 → 16), a
// projection to the model's width and sinusoidal positions that restart in every chunk. The tokens of all
// chunks then pass pre-norm transformer layers whose attention stays inside windows of 8 chunks' tokens,
// a final norm and a two-layer projector to the text decoder's width. 100 frames (1 s) give 13 tokens.
class QwenAudioEncoder {
public:
    struct Dimensions {
        std::int64_t melBins = 128;
        std::int64_t convChannels = 480;
        std::int64_t width = 896;
        std::int64_t layers = 18;
        std::int64_t heads = 14;
        std::int64_t ffnWidth = 3584;
        std::int64_t outputWidth = 1024;
        std::int64_t chunkFrames = 100; // 2 × n_window
        std::int64_t windowChunks = 8;  // n_window_infer / chunkFrames
        bool operator==(const Dimensions&) const = default;
    };

    // Float weights in the checkpoint's layout; convolutions [out, in, kH, kW] with H along the mel axis. The
    // projections' matrices stay where the file keeps them, in its type.
    struct Layer {
        Tensor attentionNormWeight, attentionNormBias;
        StoredMatrix queryWeight;
        Tensor queryBias;
        StoredMatrix keyWeight;
        Tensor keyBias;
        StoredMatrix valueWeight;
        Tensor valueBias;
        StoredMatrix outWeight;
        Tensor outBias;
        Tensor ffnNormWeight, ffnNormBias;
        StoredMatrix fc1Weight;
        Tensor fc1Bias;
        StoredMatrix fc2Weight;
        Tensor fc2Bias;
    };
    struct Weights {
        Tensor conv1Weight, conv1Bias, conv2Weight, conv2Bias, conv3Weight, conv3Bias;
        StoredMatrix convOutWeight; // [width, convChannels × mel bins after the convolutions]
        std::vector<Layer> layers;
        Tensor finalNormWeight, finalNormBias;
        StoredMatrix projector1Weight;
        Tensor projector1Bias;
        StoredMatrix projector2Weight;
        Tensor projector2Bias;
    };

    QwenAudioEncoder(Dimensions dimensions, Weights weights);

    const Dimensions& dimensions() const noexcept { return dimensions_; }

    // mel [melBins, frames] → [tokenCount(frames), outputWidth].
    Tensor encode(ThreadPool& pool, const Tensor& mel) const;
    // encode() in its two halves. The convolutions work on each chunk alone, [chunks, convChannels, melBins / 8,
    // positions]: `known` may hold those of the first chunks, taken up as they are when its shape fits (whole
    // chunks of 100 frames alike in both clips, whose outputs are then the same). The layers then take all
    // chunks' tokens of a clip of `frames` frames.
    Tensor convolve(ThreadPool& pool, const Tensor& mel, const Tensor* known = nullptr) const;
    Tensor encodeConvolved(ThreadPool& pool, const Tensor& convolved, std::int64_t frames) const;

    // Positions a stride-2, pad-1, kernel-3 convolution leaves of `length`, with floor division as the
    // reference computes it (so an empty chunk stays empty).
    static std::int64_t convolvedLength(std::int64_t length);
    // Tokens of one chunk of `frames` frames (three convolutions).
    static std::int64_t chunkTokens(std::int64_t frames);
    // Tokens of a clip of `frames` frames.
    std::int64_t tokenCount(std::int64_t frames) const;
    // The attention window in tokens for a clip of `frames` frames: the windowChunks chunks' worth of the
    // longest chunk's tokens, so a clip under one chunk is a single window.
    std::int64_t windowTokens(std::int64_t frames) const;

private:
    Dimensions dimensions_;
    Weights weights_;
    // Each layer's query, key and value projections as one [3·width, width] matrix (the three stacked where
    // they lie) and its bias, made at construction: one product over the tokens instead of three.
    struct Projections {
        StoredMatrix weight;
        Tensor bias;
    };
    std::vector<Projections> queryKeyValue_;
    // Each product's weight as 8-bit codes, made at construction where the processor has the eight-bit
    // products, for when they are on (EightBitProducts::enabled()); else, or for a width that does not split
    // into groups of 64, the stored weights are multiplied in float.
    struct EightBitLayer {
        std::optional<QuantizedMatrix> queryKeyValue, out, fc1, fc2;
    };
    struct EightBitWeights {
        std::vector<EightBitLayer> layers;
        std::optional<QuantizedMatrix> convOut, projector1, projector2;
    };
    std::shared_ptr<const EightBitWeights> eightBit_;
    Tensor product(ThreadPool& pool, const Tensor& x, const StoredMatrix& weight,
                   const std::optional<QuantizedMatrix>& codes, const Tensor* bias) const;
};

} // namespace corvanel
