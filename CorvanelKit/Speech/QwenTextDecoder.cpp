/*
 * Turns embedded tokens into logits or hidden states by running them through the decoder layers,
 * which rewrite the row tensor x in place. Rows come from embed; a prompt then goes through
 * forward, and later tokens through forward or step. Both file keys and values in a Cache at its
 * current length and raise that length once all layers are done, while hiddenStates uses scratch
 * buffers in place of a Cache. runLayer takes many positions of one run, stepLayer one position of
 * many runs, and both end in finishLayer. The methods leave the decoder itself unchanged, so the
 * state that moves lies in the caches, which must come from makeCache.
 */
#include "CorvanelKit/Speech/QwenTextDecoder.h"

#include "CorvanelKit/Inference/Activations.h"
#include "CorvanelKit/Inference/Attention.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Norms.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvanel {

namespace {

// `hidden` must be [positions, width] with at least one position.
void expectPositions(const Tensor& hidden, std::int64_t width) {
    // The rank is tested first, so the dimensions are read only from a tensor that has both. Zero
    // positions are refused because forward copies out row length - 1.
    if (hidden.rank() != 2 || hidden.dim(1) != width || hidden.dim(0) == 0)
        throw InferenceError(InferenceError::Code::invalidArgument, "[text decoder] input has shape " +
                                                                        Tensor::describe(hidden.shape()) +
                                                                        ", expected [positions, " +
                                                                        std::to_string(width) + "]");
}

// The rest of a layer once its attention is done, for `rows` positions of `x`: the output projection, the
// feed-forward block and both residual sums, which ride on the products' calls (each chunk adds the columns it
// has just written).
void finishLayer(ThreadPool& pool, const QwenTextDecoder::Layer& layer, float rmsNormEps, Tensor& x,
                 const Tensor& attended, std::int64_t rows) {
    // The gate matrix has one row per feed-forward column, so its row count is the stride of both
    // `gate` and `up` below.
    const std::int64_t width = x.dim(1), ffn = layer.gate.rows();
    // The hook gets a range of columns and adds it for all rows. Chunks cover separate columns, so
    // threads never write the same element of x and need no lock. `y` is held by reference because
    // the product fills it after the hook is made.
    const auto addInto = [&](const Tensor& y) {
        return [&x, &y, rows, width](std::int64_t begin, std::int64_t end) {
            for (std::int64_t t = 0; t < rows; ++t)
                for (std::int64_t i = t * width + begin; i < t * width + end; ++i)
                    x[std::size_t(i)] += y[std::size_t(i)];
        };
    };
    Tensor projected;
    QwenProjection::applyAll(pool, attended, std::array{&layer.out}, std::array{&projected}, addInto(projected));

    // This must follow the product above: by now x holds the attention's residual sum, and the
    // feed-forward block has to be normed from that sum, not from the layer's input.
    const Tensor normed2 = Norms::rmsNorm(pool, x, layer.postAttentionNorm, rmsNormEps);
    Tensor gate, up;
    // The activation overwrites `gate` with silu(gate) * up, chunk by chunk as the columns of both
    // appear, so `up` is scratch and `gate` alone feeds the last product.
    QwenProjection::applyAll(pool, normed2, std::array{&layer.gate, &layer.up}, std::array{&gate, &up},
                             [&](std::int64_t begin, std::int64_t end) {
                                 for (std::int64_t t = 0; t < rows; ++t)
                                     Activations::siluTimes(gate.data() + t * ffn + begin,
                                                            up.data() + t * ffn + begin, std::size_t(end - begin));
                             });
    Tensor down;
    QwenProjection::applyAll(pool, gate, std::array{&layer.down}, std::array{&down}, addInto(down));
}

} // namespace

QwenTextDecoder::QwenTextDecoder(Dimensions dimensions, Weights weights)
    : dimensions_(dimensions), weights_(std::move(weights)) {
    // A single float matrix anywhere, the output head included, turns this false and sets the
    // group size to 1, because step promises the same bits as forward. With every matrix
    // quantized, up to stepBatch rows share a product.
    bool quantized = outputHead().isQuantized();
    for (const Layer& layer : weights_.layers)
        for (const QwenProjection* projection :
             {&layer.query, &layer.key, &layer.value, &layer.out, &layer.gate, &layer.up, &layer.down})
            quantized = quantized && projection->isQuantized();
    stepGroupSize_ = quantized ? stepBatch : 1;
}

// Heads lie capacity * hd floats apart, so a new capacity moves every head but the first, and the
// rows are copied head by head. From capacity 4 to 8 with hd 128, head 1 moves from float 512 to
// float 1024. The new capacity must be at least the cache's length, or a head's copy would run
// into the next one.
void QwenTextDecoder::grow(Cache& cache, std::int64_t capacity) const {
    const std::int64_t hd = dimensions_.headWidth;
    for (std::size_t l = 0; l < cache.keys_.size(); ++l)
        for (Tensor* stored : {&cache.keys_[l], &cache.values_[l]}) {
            Tensor wider({dimensions_.keyValueHeads, capacity, hd});
            for (std::int64_t h = 0; h < dimensions_.keyValueHeads; ++h)
                std::copy_n(stored->data() + h * cache.capacity_ * hd, cache.length_ * hd,
                            wider.data() + h * capacity * hd);
            *stored = std::move(wider);
        }
    // Set last, since the copies above still need the old capacity as the stride of the source.
    cache.capacity_ = capacity;
}

// The new cache has length 0, so the contents of its tensors are not read before a layer has filed
// rows there. A capacity of 0 works too: the first forward or step grows it.
QwenTextDecoder::Cache QwenTextDecoder::makeCache(std::int64_t capacity) const {
    Cache cache;
    cache.capacity_ = capacity;
    for (std::int64_t l = 0; l < dimensions_.layers; ++l) {
        cache.keys_.emplace_back(Tensor::Shape{dimensions_.keyValueHeads, capacity, dimensions_.headWidth});
        cache.values_.emplace_back(Tensor::Shape{dimensions_.keyValueHeads, capacity, dimensions_.headWidth});
    }
    return cache;
}

Tensor QwenTextDecoder::embed(std::span<const std::int32_t> ids) const {
    std::vector<std::int64_t> wide(ids.begin(), ids.end());
    return weights_.embedding.rowsOf(wide);
}

// Embeds all ids first, placeholders included, then overwrites the placeholder rows with audio
// rows in order.
Tensor QwenTextDecoder::embed(std::span<const std::int32_t> ids, std::int32_t placeholder,
                              const Tensor& audio) const {
    const std::int64_t width = dimensions_.width;
    if (audio.rank() != 2 || audio.dim(1) != width)
        throw InferenceError(InferenceError::Code::invalidArgument, "[text decoder] audio has shape " +
                                                                        Tensor::describe(audio.shape()) +
                                                                        ", expected [audio tokens, " +
                                                                        std::to_string(width) + "]");
    Tensor hidden = embed(ids);
    std::int64_t next = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != placeholder)
            continue;
        // Checked before the copy, so no row past the end of `audio` is read. With 3 audio rows,
        // the fourth placeholder throws.
        if (next >= audio.dim(0))
            throw InferenceError(InferenceError::Code::invalidArgument,
                                 "the prompt holds more audio placeholders than the " +
                                     std::to_string(audio.dim(0)) + " audio tokens");
        std::copy_n(audio.data() + next * width, width, hidden.data() + std::int64_t(i) * width);
        ++next;
    }
    // The loop catches too many placeholders; this catches too few, such as 2 placeholders for 3
    // audio rows, where the last row would be dropped unnoticed.
    if (next != audio.dim(0))
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "the prompt holds " + std::to_string(next) + " audio placeholders for " +
                                 std::to_string(audio.dim(0)) + " audio tokens");
    return hidden;
}

void QwenTextDecoder::runLayer(ThreadPool& pool, const Layer& layer, Tensor& x, const Attention::Rotation& rotation,
                               Tensor& keys, Tensor& values, std::int64_t capacity) const {
    const Dimensions& d = dimensions_;
    // The rotation carries the first position, so the cache rows written below and the angles
    // applied to them cannot disagree.
    const std::int64_t length = x.dim(0), start = rotation.offset, end = start + length;
    const std::int64_t hd = d.headWidth;
    const float scale = 1.0f / std::sqrt(float(hd));
    const Tensor normed = Norms::rmsNorm(pool, x, layer.inputNorm, d.rmsNormEps);
    Tensor q, k, v;
    QwenProjection::applyAll(pool, normed, std::array{&layer.query, &layer.key, &layer.value},
                             std::array{&q, &k, &v});
    // The heads stay side by side in the projections' rows: rotated there, the queries read in place, the keys
    // and values copied into the cache's rows of each head.
    q = Norms::rmsNorm(pool, q.reshaped({length, d.heads, hd}), layer.queryNorm, d.rmsNormEps);
    // Norms work on the last axis, so the reshape to [length, heads, hd] makes each head's hd
    // values a row of its own. Values are neither normed nor rotated; they go to the cache as
    // projected.
    k = Norms::rmsNorm(pool, k.reshaped({length, d.keyValueHeads, hd}), layer.keyNorm, d.rmsNormEps);
    // One call of the pool rotates each position's queries and keys and files its keys and values.
    pool.parallelFor(std::size_t(length), 16, [&](std::size_t begin, std::size_t end) {
        for (std::int64_t t = std::int64_t(begin); t < std::int64_t(end); ++t) {
            // `t` counts from the rotation's own start, so row 0 gets the angles of position
            // `start`.
            Attention::rope(q.data() + t * d.heads * hd, d.heads, rotation, t);
            Attention::rope(k.data() + t * d.keyValueHeads * hd, d.keyValueHeads, rotation, t);
            for (std::int64_t h = 0; h < d.keyValueHeads; ++h) {
                // The projections are ordered by position, then head; the cache by head, then
                // position. With 8 key/value heads, hd 128, capacity 100 and start 10, position t
                // = 2 of head 3 goes from (2 * 8 + 3) * 128 = 2432 to (3 * 100 + 10 + 2) * 128 =
                // 39936.
                const std::int64_t from = (t * d.keyValueHeads + h) * hd, to = (h * capacity + start + t) * hd;
                std::copy_n(k.data() + from, hd, keys.data() + to);
                std::copy_n(v.data() + from, hd, values.data() + to);
            }
        }
    });

    // Causal attention over the keys and values so far, read in place: position start + i sees keys 0 … start + i.
    Tensor attended({length, d.heads * hd});
    // The key and value views show `end` rows per head but step from head to head by the full
    // capacity, so the unfilled rows behind `end` are passed over. The pool call above must have
    // finished, since these views include the rows it filed.
    Attention::attention(pool, Attention::Heads::interleaved(q.data(), d.heads, length, hd),
                         Attention::Heads{keys.data(), d.keyValueHeads, end, hd, capacity * hd, hd},
                         Attention::Heads{values.data(), d.keyValueHeads, end, hd, capacity * hd, hd}, scale,
                         Attention::Mask{.kind = Attention::Mask::Kind::causal},
                         Attention::OutputHeads::interleaved(attended.data(), d.heads, length, hd));
    finishLayer(pool, layer, d.rmsNormEps, x, attended, length);
}

// Serves prompts and single tokens alike. The positions follow from the cache's length, so the
// caller passes just the new rows.
Tensor QwenTextDecoder::forward(ThreadPool& pool, const Tensor& hidden, Cache& cache) const {
    const Dimensions& d = dimensions_;
    expectPositions(hidden, d.width);
    const std::int64_t length = hidden.dim(0), start = cache.length_, end = start + length;
    // Doubling keeps the copies rare when tokens come one by one, and `end` wins when a prompt
    // needs more. From capacity 100 and length 90, 40 new rows give max(130, 200) = 200, and 150
    // give max(240, 200) = 240.
    if (end > cache.capacity_)
        grow(cache, std::max(end, 2 * cache.capacity_));

    // The layers write in place and `hidden` belongs to the caller, so they work on a copy.
    Tensor x = hidden;
    const auto rotation = Attention::Rotation::at(start, length, d.headWidth, d.ropeTheta);
    for (std::size_t l = 0; l < weights_.layers.size(); ++l)
        runLayer(pool, weights_.layers[l], x, rotation, cache.keys_[l], cache.values_[l], cache.capacity_);
    // Raised after the last layer: each layer files its rows at the old length. If a layer throws,
    // the length stays as it was and the next call overwrites the rows already filed.
    cache.length_ = end;

    // Only the last position is normed and multiplied by the output head, which spares a product
    // over the whole vocabulary for each earlier position.
    Tensor last({1, d.width});
    std::copy_n(x.data() + (length - 1) * d.width, d.width, last.data());
    last = Norms::rmsNorm(pool, last, weights_.finalNorm, d.rmsNormEps);
    return outputHead().apply(pool, last).reshaped({outputHead().rows()});
}

void QwenTextDecoder::stepLayer(ThreadPool& pool, std::size_t l, Tensor& x,
                                const std::vector<Attention::Rotation>& rotations,
                                std::span<Cache* const> caches) const {
    // The same operations as runLayer, in the same order, on rows that each belong to a run of their own: the
    // norms, products and activations take every row alone, so only the rotation, the cache and the
    // attention are per run.
    const Dimensions& d = dimensions_;
    const Layer& layer = weights_.layers[l];
    const std::int64_t runs = x.dim(0), hd = d.headWidth;
    const float scale = 1.0f / std::sqrt(float(hd));
    const Tensor normed = Norms::rmsNorm(pool, x, layer.inputNorm, d.rmsNormEps);
    Tensor q, k, v;
    QwenProjection::applyAll(pool, normed, std::array{&layer.query, &layer.key, &layer.value},
                             std::array{&q, &k, &v});
    q = Norms::rmsNorm(pool, q.reshaped({runs, d.heads, hd}), layer.queryNorm, d.rmsNormEps);
    k = Norms::rmsNorm(pool, k.reshaped({runs, d.keyValueHeads, hd}), layer.keyNorm, d.rmsNormEps);
    pool.parallelFor(std::size_t(runs), 16, [&](std::size_t begin, std::size_t end) {
        for (std::int64_t b = std::int64_t(begin); b < std::int64_t(end); ++b) {
            // Threads write to the caches here without a lock, which holds because step refuses a
            // cache that appears twice.
            Cache& cache = *caches[std::size_t(b)];
            Attention::rope(q.data() + b * d.heads * hd, d.heads, rotations[std::size_t(b)], 0);
            Attention::rope(k.data() + b * d.keyValueHeads * hd, d.keyValueHeads, rotations[std::size_t(b)], 0);
            for (std::int64_t h = 0; h < d.keyValueHeads; ++h) {
                // length_ still counts the rows before this step, so it is the index of the new
                // one; stepGroup raises it after the last layer. The stride is this cache's own
                // capacity, as the caches may differ in size.
                const std::int64_t from = (b * d.keyValueHeads + h) * hd,
                                   to = (h * cache.capacity_ + cache.length_) * hd;
                std::copy_n(k.data() + from, hd, cache.keys_[l].data() + to);
                std::copy_n(v.data() + from, hd, cache.values_[l].data() + to);
            }
        }
    });

    Tensor attended({runs, d.heads * hd});
    const auto attend = [&](std::int64_t b) {
        const Cache& cache = *caches[std::size_t(b)];
        // One more than length_, so that the row filed just above is attended to as well.
        const std::int64_t end = cache.length_ + 1, capacity = cache.capacity_;
        Attention::attention(pool, Attention::Heads::interleaved(q.data() + b * d.heads * hd, d.heads, 1, hd),
                             Attention::Heads{cache.keys_[l].data(), d.keyValueHeads, end, hd, capacity * hd, hd},
                             Attention::Heads{cache.values_[l].data(), d.keyValueHeads, end, hd, capacity * hd, hd},
                             scale, Attention::Mask{.kind = Attention::Mask::Kind::causal},
                             Attention::OutputHeads::interleaved(attended.data() + b * d.heads * hd, d.heads, 1, hd));
    };
    // With a run for every thread, one call of the pool takes them all, each run's attention whole on one
    // thread (inside a body it runs inline, in the same chunks, so to the same bits); fewer runs each spread
    // their heads over the threads.
    if (runs >= std::int64_t(pool.size()))
        pool.parallelFor(std::size_t(runs), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t b = begin; b < end; ++b)
                attend(std::int64_t(b));
        });
    else
        for (std::int64_t b = 0; b < runs; ++b)
            attend(b);
    finishLayer(pool, layer, d.rmsNormEps, x, attended, runs);
}

Tensor QwenTextDecoder::stepGroup(ThreadPool& pool, const Tensor& hidden, std::span<Cache* const> caches) const {
    const Dimensions& d = dimensions_;
    const std::int64_t runs = std::int64_t(caches.size());
    std::vector<Attention::Rotation> rotations;
    // Growth happens before any layer runs, because the layers write at length_ without a check. A
    // full cache of 400 rows grows to 500; one of 2 rows grows to 3, since a quarter of 2 rounds
    // down to 0 and the inner maximum puts 1 in its place.
    for (Cache* cache : caches) {
        // A batch holds several caches at once, each most of the way to its end after the prompt: grown by a
        // quarter rather than doubled, a passage's cache ends little larger than its decode.
        if (cache->length_ + 1 > cache->capacity_)
            grow(*cache, std::max(cache->length_ + 1,
                                  cache->capacity_ + std::max<std::int64_t>(cache->capacity_ / 4, 1)));
        // Runs may be at different positions, so each gets a rotation of one row, which stepLayer
        // reads as row 0.
        rotations.push_back(Attention::Rotation::at(cache->length_, 1, d.headWidth, d.ropeTheta));
    }
    Tensor x = hidden;
    for (std::size_t l = 0; l < weights_.layers.size(); ++l)
        stepLayer(pool, l, x, rotations, caches);
    // All layers must have seen the old lengths before they move on by one.
    for (Cache* cache : caches)
        ++cache->length_;
    x = Norms::rmsNorm(pool, x, weights_.finalNorm, d.rmsNormEps);
    return outputHead().apply(pool, x).reshaped({runs, outputHead().rows()});
}

Tensor QwenTextDecoder::step(ThreadPool& pool, const Tensor& hidden, std::span<Cache* const> caches) const {
    const Dimensions& d = dimensions_;
    if (hidden.rank() != 2 || hidden.dim(1) != d.width || hidden.dim(0) != std::int64_t(caches.size()) ||
        caches.empty())
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[text decoder] step input has shape " + Tensor::describe(hidden.shape()) +
                                 ", expected [" + std::to_string(caches.size()) + ", " + std::to_string(d.width) +
                                 "] for as many caches");
    // All caches are looked at before any is changed. A cache given twice would get two rows at
    // the same position. The search over the earlier entries is quadratic, which is little for a
    // handful of runs.
    for (std::size_t b = 0; b < caches.size(); ++b)
        if (!caches[b] || std::find(caches.begin(), caches.begin() + std::ptrdiff_t(b), caches[b]) !=
                              caches.begin() + std::ptrdiff_t(b))
            throw InferenceError(InferenceError::Code::invalidArgument,
                                 "[text decoder] step cache " + std::to_string(b) + " is missing or repeated");
    const std::int64_t runs = std::int64_t(caches.size()), vocabulary = outputHead().rows();
    // A batch that fits in one group goes through without copying its rows.
    if (runs <= std::int64_t(stepGroupSize_))
        return stepGroup(pool, hidden, caches);
    Tensor logits({runs, vocabulary});
    // With groups of 8, 20 runs go as 8, 8 and 4. Each group raises the lengths of its own caches
    // before the next begins.
    for (std::int64_t first = 0; first < runs; first += std::int64_t(stepGroupSize_)) {
        const std::int64_t count = std::min(runs - first, std::int64_t(stepGroupSize_));
        Tensor rows({count, d.width});
        std::copy_n(hidden.data() + first * d.width, count * d.width, rows.data());
        const Tensor part = stepGroup(pool, rows, caches.subspan(std::size_t(first), std::size_t(count)));
        std::copy_n(part.data(), count * vocabulary, logits.data() + first * vocabulary);
    }
    return logits;
}

Tensor QwenTextDecoder::hiddenStates(ThreadPool& pool, const Tensor& hidden) const {
    const Dimensions& d = dimensions_;
    expectPositions(hidden, d.width);
    // One pass over every position: each layer's keys and values are needed only by that layer, so one
    // buffer serves them all.
    const std::int64_t length = hidden.dim(0);
    // Capacity equals length and positions start at 0, so each layer overwrites the buffers in
    // full and reads nothing of the layer before.
    Tensor keys({d.keyValueHeads, length, d.headWidth}), values({d.keyValueHeads, length, d.headWidth});
    Tensor x = hidden;
    const auto rotation = Attention::Rotation::at(0, length, d.headWidth, d.ropeTheta);
    for (const Layer& layer : weights_.layers)
        runLayer(pool, layer, x, rotation, keys, values, length);
    return Norms::rmsNorm(pool, x, weights_.finalNorm, d.rmsNormEps);
}

// An embedding table has one row per token, so as a matrix it maps a hidden state to one score per
// token.
const QwenProjection& QwenTextDecoder::outputHead() const noexcept {
    return weights_.outputHead ? *weights_.outputHead : weights_.embedding;
}

} // namespace corvanel
