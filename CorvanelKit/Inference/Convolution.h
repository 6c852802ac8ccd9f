#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstdint>

namespace corvanel {

// Convolutions in the layout of the published checkpoints: channels first, weights [out, in/groups, kernel...].
// Each output position is a product of the weight with the window of input it sees, laid out as columns and
// multiplied through BLAS.
struct Convolution {
    struct Options {
        std::int64_t strideH = 1, strideW = 1;
        std::int64_t padH = 0, padW = 0; // zeros on both sides
        std::int64_t dilationH = 1, dilationW = 1;
        std::int64_t groups = 1;
    };

    // x [N, Cin, L] (or [Cin, L]), weight [Cout, Cin/groups, K], bias [Cout] → [N, Cout, Lout] (or [Cout, Lout]),
    // Lout = ⌊(L + 2·pad − dilation·(K − 1) − 1) / stride⌋ + 1, and 0 when the padded input is shorter than the
    // kernel. Only the W fields of the options apply.
    static Tensor conv1d(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias, Options options);
    // x [N, Cin, H, W] (or [Cin, H, W]), weight [Cout, Cin/groups, kH, kW] → [N, Cout, Hout, Wout].
    static Tensor conv2d(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias, Options options);
    // The same on one input of `shape` [Cin, H, W] at `x`, into [Cout, Hout, Wout] at `y`, whose old values do
    // not matter: for a network that keeps its buffers from one run to the next.
    static void conv2d(ThreadPool& pool, const float* x, Tensor::Shape shape, const Tensor& weight, const Tensor* bias,
                       Options options, float* y);

    // The output length along one axis, as above.
    static std::int64_t outputLength(std::int64_t length, std::int64_t kernel, std::int64_t stride, std::int64_t pad,
                                     std::int64_t dilation);
};

} // namespace corvanel
