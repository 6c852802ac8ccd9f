/*
 * Holds the kernel self-check to both answers: the fast kernels must pass it on one thread and on
 * eight, and a table of spoiled kernels must fail it. A spoiled row replaces one of the three
 * kernels and keeps the good ones for the other two, so a row that slips through points at the one
 * comparison that missed it. The remaining tests pin the edge of the tolerance and the line that
 * reports a load's time or its failure.
 */
#include "CorvanelKit/Inference/Attention.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/KernelCheck.h"
#include "CorvanelKit/Inference/MLXKernels.h"
#include "CorvanelKit/Inference/Norms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>

namespace corvanel {
namespace {

TEST(KernelCheck, fastKernelsAgreeOnOneAndEightThreads) {
    for (std::size_t threads : {1u, 8u}) {
        ThreadPool pool(threads);
        EXPECT_TRUE(KernelCheck::kernelsAgree(pool)) << threads << " threads";
    }
}

TEST(KernelCheck, aWrongKernelFailsTheCheck) {
    ThreadPool pool(2);
    using Attend = decltype(KernelCheck::Kernels::attention);
    using Normalise = decltype(KernelCheck::Kernels::layerNorm);
    using Multiply = decltype(KernelCheck::Kernels::quantizedLinear);
    // The lambdas below hold the pool and these kernels by reference, so they must stay declared
    // before the table and in the same scope as the loop that runs it.
    const Normalise goodNorm = KernelCheck::Kernels::fast(pool).layerNorm;
    const Attend goodAttention = KernelCheck::Kernels::fast(pool).attention;
    const Multiply goodProduct = KernelCheck::Kernels::fast(pool).quantizedLinear;
    struct Row {
        const char* label;
        Attend attention;
        Normalise layerNorm;
        Multiply quantizedLinear;
    };
    const Row rows[] = {
        {"attention without its scale",
         [&](const Tensor& q, const Tensor& k, const Tensor& v, float) {
             // The scale argument is dropped and 1 used instead, which can be told apart just
             // where the check's own scale is not 1.
             return Attention::attention(pool, q, k, v, 1.0f);
         },
         goodNorm, goodProduct},
        {"attention giving NaN",
         [&](const Tensor& q, const Tensor& k, const Tensor& v, float scale) {
             Tensor out = goodAttention(q, k, v, scale);
             // One NaN among right values. NaN compares false with any bound, so a test for "error
             // too large" alone would let it through.
             out[5] = std::numeric_limits<float>::quiet_NaN();
             return out;
         },
         goodNorm, goodProduct},
        {"attention of the wrong shape",
         [&](const Tensor& q, const Tensor& k, const Tensor& v, float scale) {
             // The values stay right and their shape changes, so the shape must be compared too.
             // The reshape needs an output of 16 × 128 = 2048 values.
             return goodAttention(q, k, v, scale).reshaped({16, 128});
         },
         goodNorm, goodProduct},
        {"layer norm that keeps the mean", goodAttention,
         [](const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
             // RMS norm divides by the root mean square without taking the mean away first. The
             // bias is added back so that the mean is the one difference left.
             Tensor out = Norms::rmsNorm(x, weight, eps);
             for (std::size_t i = 0; i < out.size(); ++i)
                 out[i] += bias[i % bias.size()];
             return out;
         },
         goodProduct},
        // The group bias left out: the scale × code part alone.
        {"quantized product without its biases", goodAttention, goodNorm,
         [&](const Tensor& x, const QuantizedMatrix& weight) {
             // A weight is scale × code + bias of its group, so taking bias × x off for each
             // column leaves the code part. With groups of 64, column 70 uses biases(r)[70 / 64],
             // the second group's.
             Tensor out = goodProduct(x, weight);
             const std::int64_t k = weight.cols(), group = weight.format().groupSize;
             for (std::int64_t i = 0; i < x.dim(0); ++i)
                 for (std::int64_t r = 0; r < weight.rows(); ++r)
                     for (std::int64_t c = 0; c < k; ++c)
                         out[std::size_t(i * weight.rows() + r)] -=
                             weight.biases(r)[c / group] * x[std::size_t(i * k + c)];
             return out;
         }},
        {"quantized product of one input row for all", goodAttention, goodNorm,
         [&](const Tensor& x, const QuantizedMatrix& weight) {
             // Right for the first input row and repeated for the others, so the check can notice
             // it just when its input rows differ.
             Tensor first({1, x.dim(1)});
             std::copy(x.data(), x.data() + x.dim(1), first.data());
             const Tensor one = goodProduct(first, weight);
             Tensor out({x.dim(0), weight.rows()});
             for (std::size_t i = 0; i < out.size(); ++i)
                 out[i] = one[i % one.size()];
             return out;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_FALSE(KernelCheck::kernelsAgree(
            KernelCheck::Kernels{row.attention, row.layerNorm, row.quantizedLinear}));
    }
}

TEST(KernelCheck, closeEnoughAllowsAFiftiethOfTheLargestValue) {
    // The largest magnitude is 2 and comes from a negative entry, so the bound has to use absolute
    // values. The zero at the end shows that the bound belongs to the whole tensor: one relative
    // to that entry would allow it nothing.
    const Tensor reference({4}, {1, -2, 0.5f, 0});
    struct Row {
        std::vector<float> result;
        bool passes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {{1, -2, 0.5f, 0}, true},
        {{1, -2, 0.5f, 0.101f}, true},   // 0.05 × 2 + 0.001 = 0.101
        {{1, -2, 0.5f, 0.102f}, false},
        {{1, -2.1f, 0.5f, 0}, true},
        {{1, -2, nan, 0}, false},
        {{1, -2, std::numeric_limits<float>::infinity(), 0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result[3]);
        EXPECT_EQ(KernelCheck::closeEnough(Tensor({4}, row.result), reference), row.passes);
    }
    // The same four values as 2 × 2 must fail, since equal values do not make up for another
    // shape.
    EXPECT_FALSE(KernelCheck::closeEnough(Tensor({2, 2}, {1, -2, 0.5f, 0}), reference));
}

TEST(MLXKernels, loadLineTellsTheTimeOrTheFailure) {
    // The loader comes in as a callable, so both outcomes can be had at will: one that returns
    // gives the time, and one that throws has its message put into the line instead of the
    // exception reaching the caller.
    EXPECT_TRUE(std::regex_match(MLXKernels::loadLine([] {}), std::regex("mlx: kernels loaded in [0-9]+ ms")));
    EXPECT_EQ(MLXKernels::loadLine([] { throw InferenceError(InferenceError::Code::backendFailure, "no BLAS"); }),
              "mlx: kernels failed to load — no BLAS");
    EXPECT_TRUE(MLXKernels::otherApps().empty());
    MLXKernels::load(); // sets the shared backend up and must not throw
}

} // namespace
} // namespace corvanel
