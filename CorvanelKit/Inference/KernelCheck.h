#pragma once

#include "CorvanelKit/Inference/QuantizedMatrix.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <functional>

namespace corvanel {

// The arithmetic self-test run before the speech models load: the fast attention, layer-norm and quantized
// product kernels, on fixed inputs rounded to bfloat16, against the same computations written as plain loops
// in float32. The quantized product is taken by the path the processor's features chose. A kernel that has
// gone wrong in this process (a bad build, a miscompiled vector path) fails it, and the models stay unloaded
// rather than producing nonsense.
struct KernelCheck {
    // The kernels under test, replaceable so that a test can show a wrong one is caught.
    struct Kernels {
        std::function<Tensor(const Tensor& queries, const Tensor& keys, const Tensor& values, float scale)> attention;
        std::function<Tensor(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps)> layerNorm;
        std::function<Tensor(const Tensor& x, const QuantizedMatrix& weight)> quantizedLinear;
        static Kernels fast(ThreadPool& pool);
    };

    // Attention over queries [1, 16, 1, 128], keys and values [1, 8, 64, 128] (scale 0.088, no mask), then,
    // only when that passes, layer norm over [1, 16, 896] (eps 1e-5), then an 8-bit product in groups of 64
    // of [80, 320] weights by one input row and by nine (the few-row kernel, and the many-row one or the
    // widened tiles, as the path has it: in pairs of rows and one left over, by 32 weight rows and 16); true
    // when all pass.
    static bool kernelsAgree(const Kernels& kernels);
    static bool kernelsAgree(ThreadPool& pool) { return kernelsAgree(Kernels::fast(pool)); }

    // The plain form: queries regrouped so that each key/value head serves its run of query heads, times the
    // scale, times the keys transposed, softmax over the keys, times the values, shaped back [B, Hq, Lq, Dv].
    static Tensor referenceAttention(const Tensor& queries, const Tensor& keys, const Tensor& values, float scale);

    // Passes when the shapes agree and the largest absolute difference is finite and at most
    // 0.05 × the largest absolute value of the reference + 0.001.
    static bool closeEnough(const Tensor& result, const Tensor& reference);
};

} // namespace corvanel
