#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstdint>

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
};

} // namespace corvanel
