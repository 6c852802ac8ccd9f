#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

namespace corvanel {

// Element-wise activations and the softmax, in place.
struct Activations {
    static void gelu(Tensor& x); // exact form, x · Φ(x) with the error function
    // The same split over the pool, for the large activations of a convolution stack; identical values.
    static void gelu(ThreadPool& pool, Tensor& x);
    static void gelu(float* values, std::size_t count); // the same on `count` values at `values`
    static void silu(Tensor& x);
    static void silu(ThreadPool& pool, Tensor& x); // the same split over the pool; identical values
    // gate[i] = silu(gate[i]) · up[i] for `count` values: the gated unit of a feed-forward block, the same
    // values as silu followed by the product.
    static void siluTimes(float* gate, const float* up, std::size_t count);
    static void relu(Tensor& x);
    static void sigmoid(Tensor& x);
    static void tanh(Tensor& x);
    // Over the last axis, with the row's maximum subtracted first so large logits do not overflow.
    static void softmax(Tensor& x);
    // The same over `count` values at `row`.
    static void softmax(float* row, std::size_t count);
};

} // namespace corvanel
