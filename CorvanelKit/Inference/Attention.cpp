#include "CorvanelKit/Inference/Attention.h"

#include "CorvanelKit/Inference/Activations.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <vector>

namespace corvanel {

namespace {

[[noreturn]] void invalidAttention(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

struct Dims {
    std::int64_t batch, heads, length, width;
};

Dims dimsOf(const Tensor& t, const char* role) {
    if (t.rank() == 3)
        return {1, t.dim(0), t.dim(1), t.dim(2)};
    if (t.rank() == 4)
        return {t.dim(0), t.dim(1), t.dim(2), t.dim(3)};
    invalidAttention(std::string("[attention] ") + role + " have shape " + Tensor::describe(t.shape()) +
            ", expected [B, heads, length, width]");
}

// Queries are taken this many at a time: their scores against the keys they can see form one matrix, so
// both products of a tile are matrix products.
constexpr std::int64_t queryTile = 32;

float* scoreScratch(std::size_t count) {
    thread_local std::vector<float> scratch;
    if (scratch.size() < count)
        scratch.resize(count);
    return scratch.data();
}

// Heads this narrow (a voice network's are 9 and 18 wide) make products whose inner dimension is a few
// values, which the BLAS kernels take at a fraction of their speed. Instead sixteen queries at a time are the
// lanes of vectors: each key's scores are `width` multiply-adds across them, each value's share `valueWidth`
// more, and the scores lie key by key in `scores` [span, 16] for one pass of exponentials.
constexpr std::int64_t narrowWidth = 32, lanes = 16;

// Sixteen floats, one a query, in the widest vectors the processor has (or several narrower ones).
using Lanes = float __attribute__((vector_size(lanes * sizeof(float))));

// The lanes at p (the scores lie unaligned), through memory so that no vector passes by value between
// functions compiled for different processors.
[[gnu::always_inline]] inline void loadLanes(Lanes& v, const float* p) { std::memcpy(&v, p, sizeof v); }

// Scores of keys j .. j + N − 1 (N at a time, so that the processor has N chains of additions to interleave).
template <int N>
[[gnu::always_inline]] inline void scoreKeys(const Lanes* q, const float* key, std::int64_t keyStride,
                                             std::int64_t width, float scale, float* scores, Lanes& largest) {
    Lanes sums[N] = {};
    for (std::int64_t d = 0; d < width; ++d)
        for (int i = 0; i < N; ++i)
            sums[i] += q[d] * key[i * keyStride + d];
    for (int i = 0; i < N; ++i) {
        sums[i] *= scale;
        largest = largest > sums[i] ? largest : sums[i];
        std::memcpy(scores + i * lanes, &sums[i], sizeof(Lanes));
    }
}

// Value columns e .. e + N − 1 of the weighted sum over all keys, into weighed.
template <int N>
[[gnu::always_inline]] inline void weighColumns(const float* scores, const float* value, std::int64_t valueStride,
                                                std::int64_t span, Lanes* weighed) {
    Lanes sums[N] = {};
    for (std::int64_t j = 0; j < span; ++j) {
        Lanes p;
        loadLanes(p, scores + j * lanes);
        for (int i = 0; i < N; ++i)
            sums[i] += p * value[j * valueStride + i];
    }
    for (int i = 0; i < N; ++i)
        weighed[i] = sums[i];
}

// Rows (at most 16) queries against `span` keys, without a mask: softmax(q · kᵀ · scale) · v into `result`,
// the weighted sum divided by the weights' total at the end.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void attendNarrow(
    const float* query, std::int64_t queryStride, std::int64_t rows, const float* key, std::int64_t keyStride,
    const float* value, std::int64_t valueStride, std::int64_t span, std::int64_t width, std::int64_t valueWidth,
    float scale, float* scores, float* result, std::int64_t resultStride) {
    Lanes q[narrowWidth] = {};
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t d = 0; d < width; ++d)
            q[d][r] = query[r * queryStride + d];
    Lanes largest = {};
    largest -= INFINITY;
    std::int64_t j = 0;
    for (; j + 4 <= span; j += 4)
        scoreKeys<4>(q, key + j * keyStride, keyStride, width, scale, scores + j * lanes, largest);
    for (; j < span; ++j)
        scoreKeys<1>(q, key + j * keyStride, keyStride, width, scale, scores + j * lanes, largest);
    Lanes total = {};
    for (j = 0; j < span; ++j) {
        Lanes row;
        loadLanes(row, scores + j * lanes);
        row -= largest;
        std::memcpy(scores + j * lanes, &row, sizeof row);
    }
    VectorMath::exp(scores, std::size_t(span * lanes));
    for (j = 0; j < span; ++j) {
        Lanes row;
        loadLanes(row, scores + j * lanes);
        total += row;
    }
    Lanes weighed[narrowWidth];
    std::int64_t e = 0;
    for (; e + 4 <= valueWidth; e += 4)
        weighColumns<4>(scores, value + e, valueStride, span, weighed + e);
    for (; e < valueWidth; ++e)
        weighColumns<1>(scores, value + e, valueStride, span, weighed + e);
    for (std::int64_t r = 0; r < rows; ++r)
        for (e = 0; e < valueWidth; ++e)
            result[r * resultStride + e] = weighed[e][r] / total[r];
}

// A decoder step's attention for the `rows` query heads that share one key and value head, each at one
// position that sees all `span` keys: the scores straight from the keys where they lie, then the values
// weighed key by key, two heads at a time so that each value row is read once for both. BLAS would first copy
// every key and value it reads into its own layout, which for so few queries costs more than the products.
// Widths are multiples of eight.
__attribute__((target("avx2,fma"))) void attendOneAvx2(const float* query, std::int64_t queryStride,
                                                       std::int64_t rows, const float* key, std::int64_t keyStride,
                                                       const float* value, std::int64_t valueStride,
                                                       std::int64_t span, std::int64_t width,
                                                       std::int64_t valueWidth, float scale, float* scores,
                                                       float* result, std::int64_t resultStride) {
    for (std::int64_t j = 0; j < span; ++j) {
        const float* k = key + j * keyStride;
        for (std::int64_t r = 0; r < rows; ++r) {
            const float* q = query + r * queryStride;
            __m256 even = _mm256_setzero_ps(), odd = _mm256_setzero_ps();
            std::int64_t d = 0;
            for (; d + 16 <= width; d += 16) {
                even = _mm256_fmadd_ps(_mm256_loadu_ps(q + d), _mm256_loadu_ps(k + d), even);
                odd = _mm256_fmadd_ps(_mm256_loadu_ps(q + d + 8), _mm256_loadu_ps(k + d + 8), odd);
            }
            if (d < width)
                even = _mm256_fmadd_ps(_mm256_loadu_ps(q + d), _mm256_loadu_ps(k + d), even);
            const __m256 sum8 = _mm256_add_ps(even, odd);
            const __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(sum8), _mm256_extractf128_ps(sum8, 1));
            const __m128 sum2 = _mm_add_ps(sum4, _mm_movehl_ps(sum4, sum4));
            scores[r * span + j] = _mm_cvtss_f32(_mm_add_ss(sum2, _mm_movehdup_ps(sum2))) * scale;
        }
    }
    for (std::int64_t r = 0; r < rows; ++r)
        Activations::softmax(scores + r * span, std::size_t(span));
    for (std::int64_t r = 0; r < rows; r += 2) {
        const bool pair = r + 1 < rows;
        const float* p0 = scores + r * span;
        const float* p1 = pair ? p0 + span : p0;
        for (std::int64_t e = 0; e < valueWidth; e += 32) {
            const std::int64_t blocks = std::min<std::int64_t>(4, (valueWidth - e) / 8);
            __m256 first[4], second[4];
            for (int c = 0; c < 4; ++c)
                first[c] = second[c] = _mm256_setzero_ps();
            for (std::int64_t j = 0; j < span; ++j) {
                const float* v = value + j * valueStride + e;
                const __m256 w0 = _mm256_set1_ps(p0[j]), w1 = _mm256_set1_ps(p1[j]);
                for (int c = 0; c < 4; ++c)
                    if (c < blocks) {
                        const __m256 row = _mm256_loadu_ps(v + 8 * c);
                        first[c] = _mm256_fmadd_ps(w0, row, first[c]);
                        second[c] = _mm256_fmadd_ps(w1, row, second[c]);
                    }
            }
            for (int c = 0; c < blocks; ++c) {
                _mm256_storeu_ps(result + r * resultStride + e + 8 * c, first[c]);
                if (pair)
                    _mm256_storeu_ps(result + (r + 1) * resultStride + e + 8 * c, second[c]);
            }
        }
    }
}

} // namespace

Attention::Heads Attention::Heads::contiguous(const float* data, std::int64_t heads, std::int64_t length,
                                              std::int64_t width) {
    return {data, heads, length, width, length * width, width};
}

Attention::Heads Attention::Heads::interleaved(const float* data, std::int64_t heads, std::int64_t length,
                                               std::int64_t width) {
    return {data, heads, length, width, width, heads * width};
}

Attention::OutputHeads Attention::OutputHeads::contiguous(float* data, std::int64_t heads, std::int64_t length,
                                                          std::int64_t width) {
    return {data, heads, length, width, length * width, width};
}

Attention::OutputHeads Attention::OutputHeads::interleaved(float* data, std::int64_t heads, std::int64_t length,
                                                           std::int64_t width) {
    return {data, heads, length, width, width, heads * width};
}

namespace {

void checkFit(const Attention::Heads& q, const Attention::Heads& k, const Attention::Heads& v,
              const Attention::Mask& mask, const Attention::OutputHeads& out) {
    using Mask = Attention::Mask;
    if (k.heads != v.heads || k.length != v.length || q.width != k.width || out.heads != q.heads ||
        out.length != q.length || out.width != v.width)
        invalidAttention("[attention] " + std::to_string(q.heads) + " × " + std::to_string(q.length) + " × " +
                std::to_string(q.width) + " queries, " + std::to_string(k.heads) + " × " + std::to_string(k.length) +
                " × " + std::to_string(k.width) + " keys and " + std::to_string(v.heads) + " × " +
                std::to_string(v.length) + " × " + std::to_string(v.width) + " values do not fit together");
    if (k.heads == 0 || q.heads % k.heads != 0)
        invalidAttention("[attention] " + std::to_string(q.heads) + " query heads cannot share " + std::to_string(k.heads) +
                " key/value heads");
    if (mask.kind == Mask::Kind::block && (mask.blockSize <= 0 || q.length != k.length))
        invalidAttention("[attention] a block mask needs a positive block size and as many queries as keys");
    if (mask.kind == Mask::Kind::causal && q.length > k.length)
        invalidAttention("[attention] a causal mask needs at least as many keys as queries");
}

} // namespace

void Attention::attention(ThreadPool& pool, Heads q, Heads k, Heads v, float scale, Mask mask, OutputHeads out) {
    checkFit(q, k, v, mask, out);
    if (q.length == 0 || q.heads == 0 || v.width == 0)
        return;

    // Tiles of queries, cut where a block mask starts a new block, so every query of a tile sees keys from the
    // same first one on.
    std::vector<std::int64_t> tileStarts;
    const std::int64_t block = mask.kind == Mask::Kind::block ? mask.blockSize : q.length;
    for (std::int64_t b = 0; b < q.length; b += block)
        for (std::int64_t t = b; t < std::min(q.length, b + block); t += queryTile)
            tileStarts.push_back(t);
    const auto tileEnd = [&](std::size_t tile) {
        const std::int64_t next = tile + 1 < tileStarts.size() ? tileStarts[tile + 1] : q.length;
        return next;
    };
    // Keys [first, last) that query i sees.
    const auto keyRange = [&](std::int64_t i) -> std::pair<std::int64_t, std::int64_t> {
        if (mask.kind == Mask::Kind::causal)
            return {0, k.length - q.length + i + 1};
        if (mask.kind == Mask::Kind::block) {
            const std::int64_t first = i / mask.blockSize * mask.blockSize;
            return {first, std::min(k.length, first + mask.blockSize)};
        }
        return {0, k.length};
    };

    const std::int64_t group = q.heads / k.heads;
    const std::size_t tiles = tileStarts.size();
    // With one query a head (a decoder step) the heads sharing keys and values are taken together, as the rows
    // of one product: the keys and values then stream from memory once for the group, not once for each head.
    const bool together = q.length == 1 && group > 1 && q.headStride >= q.width && out.headStride >= v.width;
    const std::int64_t headsPerUnit = together ? group : 1;
    const std::int64_t queryStride = together ? q.headStride : q.rowStride;
    const std::int64_t resultStride = together ? out.headStride : out.rowStride;
    const bool narrow = !together && mask.kind == Mask::Kind::none && q.width <= narrowWidth && v.width <= narrowWidth;
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool direct = together && avx2 && q.width % 8 == 0 && v.width % 8 == 0;
    pool.parallelFor(std::size_t(q.heads / headsPerUnit) * tiles, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t unit = begin; unit < end; ++unit) {
            const std::int64_t head = std::int64_t(unit / tiles) * headsPerUnit;
            const std::size_t tile = unit % tiles;
            const std::int64_t i0 = tileStarts[tile], i1 = tileEnd(tile);
            const std::int64_t rows = together ? group : i1 - i0;
            const std::int64_t first = keyRange(i0).first, last = keyRange(i1 - 1).second;
            const std::int64_t span = last - first;
            const std::int64_t kvHead = head / group;
            const float* query = q.data + head * q.headStride + i0 * q.rowStride;
            const float* key = k.data + kvHead * k.headStride + first * k.rowStride;
            const float* value = v.data + kvHead * v.headStride + first * v.rowStride;
            float* result = out.data + head * out.headStride + i0 * out.rowStride;
            if (span <= 0) {
                for (std::int64_t r = 0; r < rows; ++r)
                    std::fill_n(result + r * resultStride, v.width, 0.0f);
                continue;
            }
            if (narrow) {
                float* scores = scoreScratch(std::size_t(lanes * span));
                for (std::int64_t r = 0; r < rows; r += lanes)
                    attendNarrow(query + r * queryStride, queryStride, std::min(lanes, rows - r), key, k.rowStride,
                                 value, v.rowStride, span, q.width, v.width, scale, scores, result + r * resultStride,
                                 resultStride);
                continue;
            }
            float* scores = scoreScratch(std::size_t(rows * span));
            if (direct) {
                attendOneAvx2(query, queryStride, rows, key, k.rowStride, value, v.rowStride, span, q.width, v.width,
                              scale, scores, result, resultStride);
                continue;
            }
            // Inside a pool body these products run on this thread.
            Linear::gemm(pool, rows, span, q.width, query, queryStride, key, k.rowStride, true, scores, span);
            for (std::int64_t r = 0; r < rows; ++r) {
                float* row = scores + r * span;
                const std::int64_t seen = keyRange(together ? i0 : i0 + r).second - first;
                for (std::int64_t j = 0; j < seen; ++j)
                    row[j] *= scale;
                Activations::softmax(row, std::size_t(seen));
                std::fill(row + seen, row + span, 0.0f);
            }
            Linear::gemm(pool, rows, v.width, span, scores, span, value, v.rowStride, false, result, resultStride);
        }
    });
}

Tensor Attention::attention(ThreadPool& pool, const Tensor& queries, const Tensor& keys, const Tensor& values,
                            float scale, Mask mask) {
    const Dims q = dimsOf(queries, "queries");
    const Dims k = dimsOf(keys, "keys");
    const Dims v = dimsOf(values, "values");
    if (q.batch != k.batch || k.batch != v.batch || k.heads != v.heads || k.length != v.length || q.width != k.width)
        invalidAttention("[attention] queries " + Tensor::describe(queries.shape()) + ", keys " + Tensor::describe(keys.shape()) +
                " and values " + Tensor::describe(values.shape()) + " do not fit together");
    Tensor::Shape outShape = queries.shape();
    outShape.back() = v.width;
    Tensor out(outShape);
    const auto heads = [](const Tensor& t, const Dims& d, std::int64_t b) {
        return Heads::contiguous(t.data() + b * d.heads * d.length * d.width, d.heads, d.length, d.width);
    };
    // An empty batch has nothing to compute but must still fit.
    checkFit(heads(queries, q, 0), heads(keys, k, 0), heads(values, v, 0), mask,
             OutputHeads::contiguous(out.data(), q.heads, q.length, v.width));
    for (std::int64_t b = 0; b < q.batch; ++b)
        attention(pool, heads(queries, q, b), heads(keys, k, b), heads(values, v, b), scale, mask,
                  OutputHeads::contiguous(out.data() + b * q.heads * q.length * v.width, q.heads, q.length, v.width));
    return out;
}

Tensor Attention::attention(ThreadPool& pool, const Tensor& queries, const Tensor& keys, const Tensor& values,
                            float scale) {
    return attention(pool, queries, keys, values, scale, Mask{});
}

Attention::Rotation Attention::Rotation::at(std::int64_t offset, std::int64_t length, std::int64_t width,
                                            double theta) {
    if (width % 2 != 0 || length < 0)
        invalidAttention("[rope] rotations of " + std::to_string(length) + " positions need an even width, got " +
                std::to_string(width));
    Rotation rotation{offset, length, width, {}, {}};
    const std::int64_t half = width / 2;
    rotation.cosines.resize(std::size_t(length * half));
    rotation.sines.resize(rotation.cosines.size());
    for (std::int64_t p = 0; p < length; ++p)
        for (std::int64_t i = 0; i < half; ++i) {
            const double angle = double(offset + p) * std::pow(theta, -2.0 * double(i) / double(width));
            rotation.cosines[std::size_t(p * half + i)] = float(std::cos(angle));
            rotation.sines[std::size_t(p * half + i)] = float(std::sin(angle));
        }
    return rotation;
}

void Attention::rope(Tensor& x, std::int64_t offset, double theta) {
    if (x.rank() < 2 || x.dim(-1) % 2 != 0)
        invalidAttention("[rope] input " + Tensor::describe(x.shape()) + " needs a length axis and an even width");
    rope(x, Rotation::at(offset, x.dim(-2), x.dim(-1), theta));
}

namespace {

// `rows` rows of the rotation's width at position p, rotated by that position's angles.
void rotate(float* x, std::int64_t rows, std::int64_t p, const Attention::Rotation& rotation) {
    const std::int64_t width = rotation.width, half = width / 2;
    const float* cosines = rotation.cosines.data() + p * half;
    const float* sines = rotation.sines.data() + p * half;
    for (std::int64_t r = 0; r < rows; ++r, x += width)
        for (std::int64_t i = 0; i < half; ++i) {
            const float c = cosines[i], s = sines[i];
            const float a = x[i], b = x[i + half];
            x[i] = a * c - b * s;
            x[i + half] = b * c + a * s;
        }
}

} // namespace

void Attention::rope(Tensor& x, const Rotation& rotation) {
    if (x.rank() < 2 || x.dim(-1) != rotation.width || x.dim(-2) != rotation.length)
        invalidAttention("[rope] input " + Tensor::describe(x.shape()) + " does not fit rotations of " +
                std::to_string(rotation.length) + " positions of width " + std::to_string(rotation.width));
    if (x.size() == 0)
        return;
    const std::size_t rows = x.size() / std::size_t(rotation.width);
    for (std::size_t r = 0; r < rows; ++r)
        rotate(x.data() + r * std::size_t(rotation.width), 1, std::int64_t(r) % rotation.length, rotation);
}

void Attention::rope(float* x, std::int64_t heads, const Rotation& rotation, std::int64_t position) {
    if (position < 0 || position >= rotation.length)
        invalidAttention("[rope] position " + std::to_string(position) + " is outside rotations of " +
                std::to_string(rotation.length) + " positions");
    rotate(x, heads, position, rotation);
}

} // namespace corvanel
