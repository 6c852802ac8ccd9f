#include "CorvanelKit/Speech/QwenAudioEncoder.h"

#include "CorvanelKit/Inference/Activations.h"
#include "CorvanelKit/Inference/Attention.h"
#include "CorvanelKit/Inference/Convolution.h"
#include "CorvanelKit/Inference/EightBitProducts.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/Norms.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

constexpr float layerNormEps = 1e-5f;

// Python's floor division, which the token counts are defined by.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void addInPlace(ThreadPool& pool, Tensor& x, const Tensor& y) {
    pool.parallelFor(x.size(), 1 << 14, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            x[i] += y[i];
    });
}

} // namespace

QwenAudioEncoder::QwenAudioEncoder(Dimensions dimensions, Weights weights)
    : dimensions_(dimensions), weights_(std::move(weights)) {
    for (Layer& layer : weights_.layers) {
        const std::int64_t width = layer.queryWeight.rows(), inputs = layer.queryWeight.cols();
        Tensor bias({3 * width});
        std::int64_t row = 0;
        for (auto [weight, part] : {std::pair{&layer.queryWeight, &layer.queryBias},
                                    std::pair{&layer.keyWeight, &layer.keyBias},
                                    std::pair{&layer.valueWeight, &layer.valueBias}}) {
            if (weight->rows() != width || weight->cols() != inputs || part->size() != std::size_t(width))
                throw InferenceError(InferenceError::Code::invalidArgument,
                                     "[audio encoder] attention projections of " +
                                         std::to_string(layer.queryWeight.rows()) + ", " +
                                         std::to_string(layer.keyWeight.rows()) + " and " +
                                         std::to_string(layer.valueWeight.rows()) + " rows of " +
                                         std::to_string(layer.queryWeight.cols()) + ", " +
                                         std::to_string(layer.keyWeight.cols()) + " and " +
                                         std::to_string(layer.valueWeight.cols()) + " do not fit together");
            std::copy_n(part->data(), part->size(), bias.data() + row);
            *part = Tensor();
            row += width;
        }
        queryKeyValue_.push_back(
            {StoredMatrix::stacked({layer.queryWeight, layer.keyWeight, layer.valueWeight}), std::move(bias)});
    }
    if (EightBitProducts::supportedKernels().size() < 2)
        return;
    ThreadPool& pool = *InferenceBackend::shared().pool();
    const auto codes = [&pool](const StoredMatrix& weight) -> std::optional<QuantizedMatrix> {
        constexpr std::int64_t group = 64;
        if (weight.rows() == 0 || weight.cols() == 0 || weight.cols() % group != 0)
            return std::nullopt;
        QuantizedMatrix quantized = EightBitProducts::quantize(pool, weight, group);
        // While the eight-bit products are on, the file's float rows are not read again: their pages need not
        // stay in memory beside the codes.
        weight.release();
        return quantized;
    };
    auto eightBit = std::make_shared<EightBitWeights>();
    for (std::size_t l = 0; l < weights_.layers.size(); ++l) {
        const Layer& layer = weights_.layers[l];
        eightBit->layers.push_back({codes(queryKeyValue_[l].weight), codes(layer.outWeight), codes(layer.fc1Weight),
                                    codes(layer.fc2Weight)});
    }
    eightBit->convOut = codes(weights_.convOutWeight);
    eightBit->projector1 = codes(weights_.projector1Weight);
    eightBit->projector2 = codes(weights_.projector2Weight);
    eightBit_ = std::move(eightBit);
}

Tensor QwenAudioEncoder::product(ThreadPool& pool, const Tensor& x, const StoredMatrix& weight,
                                 const std::optional<QuantizedMatrix>& codes, const Tensor* bias) const {
    if (codes && EightBitProducts::enabled())
        return Linear::quantizedLinear(pool, x, *codes, bias);
    return Linear::linear(pool, x, weight, bias);
}

std::int64_t QwenAudioEncoder::convolvedLength(std::int64_t length) { return floorDiv(length - 1, 2) + 1; }

std::int64_t QwenAudioEncoder::chunkTokens(std::int64_t frames) {
    return convolvedLength(convolvedLength(convolvedLength(frames)));
}

std::int64_t QwenAudioEncoder::tokenCount(std::int64_t frames) const {
    const std::int64_t chunk = dimensions_.chunkFrames;
    return chunkTokens(chunk) * floorDiv(frames, chunk) + chunkTokens(frames % chunk);
}

std::int64_t QwenAudioEncoder::windowTokens(std::int64_t frames) const {
    return chunkTokens(std::min(frames, dimensions_.chunkFrames)) * dimensions_.windowChunks;
}

// All chunks side by side, [chunks, convChannels, melBins / 8, positions]. Chunks are padded with zeros to
// the longest one, as a batch of them is in the reference: only a clip shorter than one chunk goes unpadded.
// Each chunk goes through the whole stack on one thread, chunks on every thread at once: a chunk's products
// are too small to share well over eight threads, and its steps would each wait for the slowest thread. The
// wide first activations stay a chunk's size on each thread.
Tensor QwenAudioEncoder::convolve(ThreadPool& pool, const Tensor& mel, const Tensor* known) const {
    const std::int64_t bins = mel.dim(0), frames = mel.dim(1), chunk = dimensions_.chunkFrames;
    const std::int64_t chunks = (frames + chunk - 1) / chunk;
    const std::int64_t padded = std::min(frames, chunk);
    const Convolution::Options options{.strideH = 2, .strideW = 2, .padH = 1, .padW = 1};
    const auto after = [](std::int64_t length) { return convolvedLength(convolvedLength(convolvedLength(length))); };
    Tensor result({chunks, weights_.conv3Weight.dim(0), after(bins), after(padded)});
    if (chunks == 0)
        return result;
    const std::size_t perChunk = result.size() / std::size_t(chunks);
    std::int64_t first = 0;
    if (known && known->rank() == 4 && known->dim(1) == result.dim(1) && known->dim(2) == result.dim(2) &&
        known->dim(3) == result.dim(3)) {
        first = std::min(known->dim(0), chunks);
        std::copy_n(known->data(), std::size_t(first) * perChunk, result.data());
    }
    // Inside the pool's body the convolutions' own calls of the pool run on this thread.
    pool.parallelFor(std::size_t(chunks - first), 1, [&](std::size_t begin, std::size_t end) {
        for (std::int64_t c = first + std::int64_t(begin); c < first + std::int64_t(end); ++c) {
            Tensor x({1, 1, bins, padded});
            const std::int64_t first = c * chunk, count = std::min(chunk, frames - first);
            for (std::int64_t b = 0; b < bins; ++b)
                std::copy_n(mel.data() + b * frames + first, count, x.data() + b * padded);
            x = Convolution::conv2d(pool, x, weights_.conv1Weight, &weights_.conv1Bias, options);
            Activations::gelu(pool, x);
            x = Convolution::conv2d(pool, x, weights_.conv2Weight, &weights_.conv2Bias, options);
            Activations::gelu(pool, x);
            x = Convolution::conv2d(pool, x, weights_.conv3Weight, &weights_.conv3Bias, options);
            Activations::gelu(pool, x);
            std::copy_n(x.data(), perChunk, result.data() + std::size_t(c) * perChunk);
        }
    });
    return result;
}

Tensor QwenAudioEncoder::encode(ThreadPool& pool, const Tensor& mel) const {
    const Dimensions& d = dimensions_;
    if (mel.rank() != 2 || mel.dim(0) != d.melBins)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[audio encoder] features have shape " + Tensor::describe(mel.shape()) + ", expected [" +
                                 std::to_string(d.melBins) + ", frames]");
    const std::int64_t frames = mel.dim(1);
    if (tokenCount(frames) == 0)
        return Tensor({0, d.outputWidth});
    return encodeConvolved(pool, convolve(pool, mel), frames);
}

Tensor QwenAudioEncoder::encodeConvolved(ThreadPool& pool, const Tensor& convolved, std::int64_t frames) const {
    static const EightBitWeights none;
    const EightBitWeights& codes = eightBit_ ? *eightBit_ : none;
    static const EightBitLayer noLayer;
    const auto eightBitLayer = [&codes](std::size_t l) -> const EightBitLayer& {
        return l < codes.layers.size() ? codes.layers[l] : noLayer;
    };
    const Dimensions& d = dimensions_;
    const std::int64_t tokens = tokenCount(frames);
    if (tokens == 0)
        return Tensor({0, d.outputWidth});
    if (convolved.rank() != 4 || convolved.dim(0) != (frames + d.chunkFrames - 1) / d.chunkFrames)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[audio encoder] convolutions of shape " + Tensor::describe(convolved.shape()) +
                                 " for " + std::to_string(frames) + " frames");
    const std::int64_t chunks = convolved.dim(0), channels = convolved.dim(1), bands = convolved.dim(2),
                       positions = convolved.dim(3);
    // Tokens in order: the valid positions of each chunk, flattened channel-major (index c·bands + f).
    struct Token {
        std::int64_t chunk, position;
    };
    std::vector<Token> order;
    order.reserve(std::size_t(tokens));
    for (std::int64_t c = 0; c < chunks; ++c) {
        const std::int64_t valid = chunkTokens(std::min(d.chunkFrames, frames - c * d.chunkFrames));
        for (std::int64_t t = 0; t < valid; ++t)
            order.push_back({c, t});
    }
    const std::int64_t features = channels * bands;
    Tensor flat({tokens, features});
    pool.parallelFor(std::size_t(tokens), 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            const auto [c, t] = order[row];
            float* out = flat.data() + std::int64_t(row) * features;
            for (std::int64_t ch = 0; ch < channels; ++ch)
                for (std::int64_t f = 0; f < bands; ++f)
                    out[ch * bands + f] = convolved[std::size_t(((c * channels + ch) * bands + f) * positions + t)];
        }
    });
    Tensor h = product(pool, flat, weights_.convOutWeight, codes.convOut, nullptr);

    // Sinusoids, sines in the first half and cosines in the second, counted from 0 in every chunk: a chunk's
    // few positions are computed once and added to every chunk's tokens.
    const std::int64_t half = d.width / 2;
    const double step = std::log(10000.0) / double(half - 1);
    Tensor sinusoids({positions, d.width});
    for (std::int64_t t = 0; t < positions; ++t)
        for (std::int64_t i = 0; i < half; ++i) {
            const double angle = double(t) * std::exp(-step * double(i));
            sinusoids[std::size_t(t * d.width + i)] = float(std::sin(angle));
            sinusoids[std::size_t(t * d.width + half + i)] = float(std::cos(angle));
        }
    pool.parallelFor(std::size_t(tokens), 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            float* out = h.data() + std::int64_t(row) * d.width;
            const float* add = sinusoids.data() + order[row].position * d.width;
            for (std::int64_t i = 0; i < d.width; ++i)
                out[i] += add[i];
        }
    });

    const Attention::Mask window{.kind = Attention::Mask::Kind::block, .blockSize = windowTokens(frames)};
    const float scale = 1.0f / std::sqrt(float(d.width / d.heads));
    for (std::size_t l = 0; l < weights_.layers.size(); ++l) {
        const Layer& layer = weights_.layers[l];
        const Tensor normed =
            Norms::layerNorm(pool, h, &layer.attentionNormWeight, &layer.attentionNormBias, layerNormEps);
        // Each token's row holds its queries, keys and values side by side; the heads are read from there in
        // place and written to the attended rows the same way.
        const Tensor qkv = product(pool, normed, queryKeyValue_[l].weight, eightBitLayer(l).queryKeyValue, &queryKeyValue_[l].bias);
        Tensor attended({tokens, d.width});
        const std::int64_t headWidth = d.width / d.heads;
        const auto heads = [&](std::int64_t part) {
            return Attention::Heads{qkv.data() + part * d.width, d.heads, tokens, headWidth, headWidth, 3 * d.width};
        };
        Attention::attention(pool, heads(0), heads(1), heads(2), scale, window,
                             Attention::OutputHeads::interleaved(attended.data(), d.heads, tokens, headWidth));
        addInPlace(pool, h, product(pool, attended, layer.outWeight, eightBitLayer(l).out, &layer.outBias));

        const Tensor normed2 = Norms::layerNorm(pool, h, &layer.ffnNormWeight, &layer.ffnNormBias, layerNormEps);
        Tensor inner = product(pool, normed2, layer.fc1Weight, eightBitLayer(l).fc1, &layer.fc1Bias);
        Activations::gelu(pool, inner);
        addInPlace(pool, h, product(pool, inner, layer.fc2Weight, eightBitLayer(l).fc2, &layer.fc2Bias));
    }
    h = Norms::layerNorm(pool, h, &weights_.finalNormWeight, &weights_.finalNormBias, layerNormEps);
    h = product(pool, h, weights_.projector1Weight, codes.projector1, &weights_.projector1Bias);
    Activations::gelu(pool, h);
    return product(pool, h, weights_.projector2Weight, codes.projector2, &weights_.projector2Bias);
}

} // namespace corvanel
