#pragma once

#include "CorvanelKit/Inference/Attention.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"
#include "CorvanelKit/Speech/QwenProjection.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvanel {

// The speech model's text decoder (a Qwen3 language model): RMSNorm before attention and before the
// SwiGLU feed-forward, queries and keys normalised per head before rotary positions, key/value heads shared
// by groups of query heads, and an output head that is the embedding table unless the repository stores
// one. Keys and values of the positions seen so far stay in a Cache, so each new token costs one step.
class QwenTextDecoder {
public:
    struct Dimensions {
        std::int64_t width = 1024;
        std::int64_t layers = 28;
        std::int64_t heads = 16;
        std::int64_t keyValueHeads = 8;
        std::int64_t headWidth = 128;
        std::int64_t ffnWidth = 3072;
        std::int64_t vocabulary = 151936;
        double ropeTheta = 1'000'000.0;
        float rmsNormEps = 1e-6f;
        bool operator==(const Dimensions&) const = default;
    };

    struct Layer {
        Tensor inputNorm, postAttentionNorm, queryNorm, keyNorm;
        QwenProjection query, key, value, out, gate, up, down;
    };
    struct Weights {
        QwenProjection embedding;
        std::optional<QwenProjection> outputHead; // none: tied to the embedding
        std::vector<Layer> layers;
        Tensor finalNorm;
    };

    // The keys and values of one run, [keyValueHeads, capacity, headWidth] per layer.
    class Cache {
    public:
        std::int64_t length() const noexcept { return length_; }
        std::int64_t capacity() const noexcept { return capacity_; }
        // Forgets every position from `length` on, so that a prompt sharing the first ones runs on from there.
        void keepFirst(std::int64_t length) noexcept { length_ = std::min(length_, std::max<std::int64_t>(length, 0)); }

    private:
        friend class QwenTextDecoder;
        std::vector<Tensor> keys_, values_;
        std::int64_t length_ = 0;
        std::int64_t capacity_ = 0;
    };

    QwenTextDecoder(Dimensions dimensions, Weights weights);

    const Dimensions& dimensions() const noexcept { return dimensions_; }

    Cache makeCache(std::int64_t capacity) const;
    // The embedding rows of `ids`, [ids.size(), width].
    Tensor embed(std::span<const std::int32_t> ids) const;
    // The same with the rows of `audio` [n, width] in place of the n `placeholder` ids, in order; throws
    // InferenceError (invalidArgument) when `audio` has another shape or the ids hold another number of
    // placeholders.
    Tensor embed(std::span<const std::int32_t> ids, std::int32_t placeholder, const Tensor& audio) const;
    // Runs `hidden` [L, width] at the positions after those in the cache, adds them to it (the cache grows
    // when it is full), and gives the logits [vocabulary] of the last position.
    Tensor forward(ThreadPool& pool, const Tensor& hidden, Cache& cache) const;
    // The most runs one step() call takes through the products together: up to this many input rows the 8-bit
    // products take each row on its own, reading each weight row once for all of them, so a run's logits are
    // bit for bit those of forward() on it alone. A longer batch goes through in groups of this many. A
    // decoder with a float matrix steps its runs one at a time: BLAS sums a product of several rows in
    // another order than one row's.
    static constexpr std::size_t stepBatch = 8;
    // One step of several runs at once: row b of `hidden` [runs, width] is run b's next position, after those
    // in caches[b] (which grows by a quarter when full). Each run attends to its own cache only. Gives the
    // logits [runs, vocabulary], row b exactly what forward(pool, row b, *caches[b]) gives. Throws
    // InferenceError (invalidArgument) when `hidden` is not [caches.size(), width] or a cache is missing or
    // repeated.
    Tensor step(ThreadPool& pool, const Tensor& hidden, std::span<Cache* const> caches) const;
    // Runs `hidden` [L, width] at positions 0 … L − 1 in one causal pass without a cache and gives every
    // position's hidden state after the final norm, [L, width], for a head applied to the positions wanted.
    Tensor hiddenStates(ThreadPool& pool, const Tensor& hidden) const;
    // The stored output head, or the embedding when it is tied.
    const QwenProjection& outputHead() const noexcept;

private:
    void grow(Cache& cache, std::int64_t capacity) const;
    // One layer over x [L, width] at the positions of `rotation` (start …, the same for every layer), in place;
    // its keys and values go into `keys` and `values` ([keyValueHeads, capacity, headWidth]) at `start`, and
    // position start + i attends to 0 … start + i.
    void runLayer(ThreadPool& pool, const Layer& layer, Tensor& x, const Attention::Rotation& rotation, Tensor& keys,
                  Tensor& values, std::int64_t capacity) const;
    // runLayer's work for one position of each run of a step: row b of x [runs, width] at the position of
    // rotations[b], its keys and values filed in layer `l` of caches[b].
    void stepLayer(ThreadPool& pool, std::size_t l, Tensor& x, const std::vector<Attention::Rotation>& rotations,
                   std::span<Cache* const> caches) const;
    // step() on at most stepBatch runs.
    Tensor stepGroup(ThreadPool& pool, const Tensor& hidden, std::span<Cache* const> caches) const;

    Dimensions dimensions_;
    Weights weights_;
    std::size_t stepGroupSize_ = 1;
};

} // namespace corvanel
