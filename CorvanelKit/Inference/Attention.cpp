#include "CorvanelKit/Inference/Attention.h"

#include "CorvanelKit/Inference/Activations.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

namespace {

[[noreturn]] void invalid(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

struct Dims {
    std::int64_t batch, heads, length, width;
};

Dims dimsOf(const Tensor& t, const char* role) {
    if (t.rank() == 3)
        return {1, t.dim(0), t.dim(1), t.dim(2)};
    if (t.rank() == 4)
        return {t.dim(0), t.dim(1), t.dim(2), t.dim(3)};
    invalid(std::string("[attention] ") + role + " have shape " + Tensor::describe(t.shape()) +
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
        invalid("[attention] " + std::to_string(q.heads) + " × " + std::to_string(q.length) + " × " +
                std::to_string(q.width) + " queries, " + std::to_string(k.heads) + " × " + std::to_string(k.length) +
                " × " + std::to_string(k.width) + " keys and " + std::to_string(v.heads) + " × " +
                std::to_string(v.length) + " × " + std::to_string(v.width) + " values do not fit together");
    if (k.heads == 0 || q.heads % k.heads != 0)
        invalid("[attention] " + std::to_string(q.heads) + " query heads cannot share " + std::to_string(k.heads) +
                " key/value heads");
    if (mask.kind == Mask::Kind::block && (mask.blockSize <= 0 || q.length != k.length))
        invalid("[attention] a block mask needs a positive block size and as many queries as keys");
    if (mask.kind == Mask::Kind::causal && q.length > k.length)
        invalid("[attention] a causal mask needs at least as many keys as queries");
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
            float* scores = scoreScratch(std::size_t(rows * span));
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
        invalid("[attention] queries " + Tensor::describe(queries.shape()) + ", keys " + Tensor::describe(keys.shape()) +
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
        invalid("[rope] rotations of " + std::to_string(length) + " positions need an even width, got " +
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
        invalid("[rope] input " + Tensor::describe(x.shape()) + " needs a length axis and an even width");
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
        invalid("[rope] input " + Tensor::describe(x.shape()) + " does not fit rotations of " +
                std::to_string(rotation.length) + " positions of width " + std::to_string(rotation.width));
    if (x.size() == 0)
        return;
    const std::size_t rows = x.size() / std::size_t(rotation.width);
    for (std::size_t r = 0; r < rows; ++r)
        rotate(x.data() + r * std::size_t(rotation.width), 1, std::int64_t(r) % rotation.length, rotation);
}

void Attention::rope(float* x, std::int64_t heads, const Rotation& rotation, std::int64_t position) {
    if (position < 0 || position >= rotation.length)
        invalid("[rope] position " + std::to_string(position) + " is outside rotations of " +
                std::to_string(rotation.length) + " positions");
    rotate(x, heads, position, rotation);
}

} // namespace corvanel
