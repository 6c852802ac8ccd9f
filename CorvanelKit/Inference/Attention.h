#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstdint>
#include <vector>

namespace corvanel {

// Scaled dot-product attention with grouped key/value heads, and rotary positions.
struct Attention {
    struct Mask {
        enum class Kind {
            none,   // every query sees every key
            causal, // query i sees keys up to its own position; with fewer queries than keys the queries are
                    // the last ones (a decoder step over a cache)
            block,  // queries and keys in consecutive blocks of `blockSize` (the last one shorter) see only their
                    // own block
        };
        Kind kind = Kind::none;
        std::int64_t blockSize = 0;
    };

    // Heads of one sequence wherever they lie in memory: row t of head h is the `width` values from
    // data + h·headStride + t·rowStride. A key/value cache read in place, or the heads of a projection's output
    // [L, heads·width] without splitting them out.
    struct Heads {
        const float* data = nullptr;
        std::int64_t heads = 0, length = 0, width = 0;
        std::int64_t headStride = 0, rowStride = 0;
        // Heads laid out one after another, [heads, length, width].
        static Heads contiguous(const float* data, std::int64_t heads, std::int64_t length, std::int64_t width);
        // Heads side by side in each row, [length, heads·width].
        static Heads interleaved(const float* data, std::int64_t heads, std::int64_t length, std::int64_t width);
    };
    struct OutputHeads {
        float* data = nullptr;
        std::int64_t heads = 0, length = 0, width = 0;
        std::int64_t headStride = 0, rowStride = 0;
        static OutputHeads contiguous(float* data, std::int64_t heads, std::int64_t length, std::int64_t width);
        static OutputHeads interleaved(float* data, std::int64_t heads, std::int64_t length, std::int64_t width);
    };

    // The same product over views: queries Hq × Lq × D, keys Hk × Lk × D, values Hk × Lk × Dv, written into
    // `out` (Hq × Lq × Dv), with the shape rules and errors of the tensor form.
    static void attention(ThreadPool& pool, Heads queries, Heads keys, Heads values, float scale, Mask mask,
                          OutputHeads out);

    // queries [B, Hq, Lq, D], keys [B, Hk, Lk, D], values [B, Hk, Lk, Dv] (rank 3 for B = 1) → [B, Hq, Lq, Dv].
    // Hq must be a multiple of Hk: key/value head h serves query heads h·(Hq/Hk) to (h+1)·(Hq/Hk) − 1.
    // Throws InferenceError (invalidArgument) for shapes that do not fit, or a block mask over Lq ≠ Lk.
    static Tensor attention(ThreadPool& pool, const Tensor& queries, const Tensor& keys, const Tensor& values,
                            float scale, Mask mask);
    static Tensor attention(ThreadPool& pool, const Tensor& queries, const Tensor& keys, const Tensor& values,
                            float scale);

    // Rotary positions in the split-half layout, in place: along the last axis (of even size D), the pair
    // (i, i + D/2) is rotated by the angle p·theta^(−2i/D), where p = offset + the index along axis −2.
    static void rope(Tensor& x, std::int64_t offset, double theta);

    // The cosines and sines of `length` positions from `offset` for rows of `width`: every layer and head of
    // a pass rotates by the same angles, which cost more to compute than to apply.
    struct Rotation {
        std::int64_t offset = 0, length = 0, width = 0;
        std::vector<float> cosines, sines; // [length, width / 2]
        // Throws InferenceError (invalidArgument) for an odd width.
        static Rotation at(std::int64_t offset, std::int64_t length, std::int64_t width, double theta);
    };
    // As rope above, with the angles of `rotation`; x's last two axes must be its length and width.
    static void rope(Tensor& x, const Rotation& rotation);
    // The same on one position's row of `heads` heads side by side (as a projection writes them) at `x`, by the
    // angles of the rotation's position `position` (counted from its offset). Throws InferenceError
    // (invalidArgument) for a position outside the rotation.
    static void rope(float* x, std::int64_t heads, const Rotation& rotation, std::int64_t position);
};

} // namespace corvanel
