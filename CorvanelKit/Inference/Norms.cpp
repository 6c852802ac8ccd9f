/*
 * Normalises activations: over the last axis (layer and RMS), over groups of channels, or with
 * stored statistics for each channel. The layer and RMS entry points differ only in whether they
 * pass a pool, and both forms end in the same row loops, so their values agree. Statistics are
 * summed in double and the results stored as float. Each call checks its shapes first, then fills
 * a new tensor of the input's shape and leaves the input untouched.
 */
#include "CorvanelKit/Inference/Norms.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace corvanel {

namespace {

// A null tensor passes, which is how an absent weight or bias gets through. Only the number of
// values is compared, so [1, size] is accepted too.
void expectSize(const Tensor* t, std::int64_t size, const char* op, const char* what) {
    if (t && t->size() != std::size_t(size))
        throw InferenceError(InferenceError::Code::invalidArgument,
                             std::string("[") + op + "] " + what + " has shape " + Tensor::describe(t->shape()) +
                                 ", expected [" + std::to_string(size) + "]");
}

std::int64_t lastAxis(const Tensor& x, const char* op) {
    if (x.rank() == 0)
        throw InferenceError(InferenceError::Code::invalidArgument, std::string("[") + op + "] input has no axes");
    return x.dim(-1);
}

// The channel axis is axis 1, so an input needs a batch axis before it; [N, C] without positions
// is enough.
std::int64_t channels(const Tensor& x, const char* op) {
    if (x.rank() < 2)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             std::string("[") + op + "] input " + Tensor::describe(x.shape()) + " has no channel axis");
    return x.dim(1);
}

} // namespace

namespace {

// Rows [begin, end) of x normalised into y, the row length `d`.
void layerNormRows(const Tensor& x, const Tensor* weight, const Tensor* bias, float eps, std::int64_t d,
                   std::size_t begin, std::size_t end, Tensor& y) {
    for (std::size_t r = begin; r < end; ++r) {
        const float* in = x.data() + r * std::size_t(d);
        float* out = y.data() + r * std::size_t(d);
        // Sums in double: rows of hundreds of values with a large mean lose digits in float.
        double sum = 0;
        for (std::int64_t i = 0; i < d; ++i)
            sum += in[i];
        const double mean = sum / double(d);
        double squares = 0;
        for (std::int64_t i = 0; i < d; ++i)
            squares += (in[i] - mean) * (in[i] - mean);
        // This is the population variance, divided by d and not d − 1. With eps inside the root, a
        // constant row gives zeros for a positive eps instead of dividing by zero. For the row [1,
        // 3] and a negligible eps, the mean is 2, the variance 1 and the result [−1, 1].
        const float inverse = float(1.0 / std::sqrt(squares / double(d) + eps));
        const float m = float(mean);
        for (std::int64_t i = 0; i < d; ++i) {
            float v = (in[i] - m) * inverse;
            if (weight)
                v *= (*weight)[std::size_t(i)];
            if (bias)
                v += (*bias)[std::size_t(i)];
            out[i] = v;
        }
    }
}

// No mean is subtracted and there is no bias, so a single pass for the squares is enough. The
// caller has checked that weight holds d values.
void rmsNormRows(const Tensor& x, const Tensor& weight, float eps, std::int64_t d, std::size_t begin,
                 std::size_t end, Tensor& y) {
    for (std::size_t r = begin; r < end; ++r) {
        const float* in = x.data() + r * std::size_t(d);
        float* out = y.data() + r * std::size_t(d);
        double squares = 0;
        for (std::int64_t i = 0; i < d; ++i)
            squares += double(in[i]) * in[i];
        const float inverse = float(1.0 / std::sqrt(squares / double(d) + eps));
        for (std::int64_t i = 0; i < d; ++i)
            out[i] = in[i] * inverse * weight[std::size_t(i)];
    }
}

// Rows to a chunk: a few thousand values each, enough to be worth a thread's wake-up.
std::size_t rowGrain(std::int64_t d) { return std::max<std::size_t>(1, std::size_t(16384 / std::max<std::int64_t>(d, 1))); }

// Rows on the pool's threads, or on the calling thread when there is none.
void overRows(ThreadPool* pool, std::size_t rows, std::int64_t d,
              const std::function<void(std::size_t begin, std::size_t end)>& body) {
    // The grain depends on the row length alone: rows of 512 values go 32 to a chunk, and rows
    // longer than 16384 go one by one.
    if (pool)
        pool->parallelFor(rows, rowGrain(d), body);
    else
        body(0, rows);
}

Tensor layerNormOn(ThreadPool* pool, const Tensor& x, const Tensor* weight, const Tensor* bias, float eps) {
    const std::int64_t d = lastAxis(x, "layerNorm");
    expectSize(weight, d, "layerNorm", "weight");
    expectSize(bias, d, "layerNorm", "bias");
    Tensor y(x.shape());
    // Rows of no values leave nothing to compute, and the row count below divides by d.
    if (d == 0)
        return y;
    // Each chunk writes only its own rows of y and no row's statistics depend on another, so the
    // chunks need no lock.
    overRows(pool, x.size() / std::size_t(d), d, [&](std::size_t begin, std::size_t end) {
        layerNormRows(x, weight, bias, eps, d, begin, end, y);
    });
    return y;
}

Tensor rmsNormOn(ThreadPool* pool, const Tensor& x, const Tensor& weight, float eps) {
    const std::int64_t d = lastAxis(x, "rmsNorm");
    expectSize(&weight, d, "rmsNorm", "weight");
    Tensor y(x.shape());
    if (d == 0)
        return y;
    // The row count is the product of all axes but the last: [2, 10, 512] is handled as 20 rows.
    overRows(pool, x.size() / std::size_t(d), d, [&](std::size_t begin, std::size_t end) {
        rmsNormRows(x, weight, eps, d, begin, end, y);
    });
    return y;
}

} // namespace

Tensor Norms::layerNorm(const Tensor& x, const Tensor* weight, const Tensor* bias, float eps) {
    return layerNormOn(nullptr, x, weight, bias, eps);
}

Tensor Norms::layerNorm(ThreadPool& pool, const Tensor& x, const Tensor* weight, const Tensor* bias, float eps) {
    return layerNormOn(&pool, x, weight, bias, eps);
}

Tensor Norms::rmsNorm(const Tensor& x, const Tensor& weight, float eps) { return rmsNormOn(nullptr, x, weight, eps); }

Tensor Norms::rmsNorm(ThreadPool& pool, const Tensor& x, const Tensor& weight, float eps) {
    return rmsNormOn(&pool, x, weight, eps);
}

Tensor Norms::groupNorm(const Tensor& x, std::int64_t groups, const Tensor* weight, const Tensor* bias, float eps) {
    const std::int64_t c = channels(x, "groupNorm");
    // The test for groups <= 0 has to come first, since the remainder by zero is undefined.
    if (groups <= 0 || c % groups != 0)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[groupNorm] " + std::to_string(c) + " channels do not split into " +
                                 std::to_string(groups) + " groups");
    expectSize(weight, c, "groupNorm", "weight");
    expectSize(bias, c, "groupNorm", "bias");
    Tensor y(x.shape());
    const std::int64_t n = x.dim(0);
    // Positions for each channel, the product of the axes after the second, or 1 when there are
    // none. An empty batch or no channels gives 0, which avoids dividing by zero.
    const std::size_t spatial = c == 0 || n == 0 ? 0 : x.size() / std::size_t(n * c);
    const std::int64_t perGroup = c / groups;
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t g = 0; g < groups; ++g) {
            // A group's channels lie next to each other in memory, so its values form one run.
            // With 4 channels, 2 groups and 3 positions, group 1 of the first item starts at (0 ·
            // 4 + 1 · 2) · 3 = 6 and covers 6 values.
            const std::size_t start = (std::size_t(b * c + g * perGroup)) * spatial;
            const std::size_t count = std::size_t(perGroup) * spatial;
            if (count == 0)
                continue;
            double sum = 0;
            for (std::size_t i = 0; i < count; ++i)
                sum += x[start + i];
            const double mean = sum / double(count);
            double squares = 0;
            for (std::size_t i = 0; i < count; ++i)
                squares += (x[start + i] - mean) * (x[start + i] - mean);
            const double inverse = 1.0 / std::sqrt(squares / double(count) + eps);
            for (std::int64_t ch = 0; ch < perGroup; ++ch) {
                // Statistics are shared by the group, but weight and bias are indexed by the
                // channel's number in the whole tensor.
                const std::size_t channel = std::size_t(g * perGroup + ch);
                const float w = weight ? (*weight)[channel] : 1.0f;
                const float s = bias ? (*bias)[channel] : 0.0f;
                for (std::size_t i = 0; i < spatial; ++i) {
                    const std::size_t at = start + std::size_t(ch) * spatial + i;
                    y[at] = float((x[at] - mean) * inverse) * w + s;
                }
            }
        }
    return y;
}

Tensor Norms::batchNorm(const Tensor& x, const Tensor& mean, const Tensor& variance, const Tensor* weight,
                        const Tensor* bias, float eps) {
    const std::int64_t c = channels(x, "batchNorm");
    expectSize(&mean, c, "batchNorm", "mean");
    expectSize(&variance, c, "batchNorm", "variance");
    expectSize(weight, c, "batchNorm", "weight");
    expectSize(bias, c, "batchNorm", "bias");
    Tensor y(x.shape());
    const std::int64_t n = x.dim(0);
    const std::size_t spatial = c == 0 || n == 0 ? 0 : x.size() / std::size_t(n * c);
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t ch = 0; ch < c; ++ch) {
            const std::size_t k = std::size_t(ch);
            const float scale = float(1.0 / std::sqrt(double(variance[k]) + eps)) * (weight ? (*weight)[k] : 1.0f);
            // The formula is multiplied out so that each value needs one product and one sum. With
            // mean 2, variance 4, weight 1, bias 1 and a negligible eps, scale is 0.5 and shift is
            // 1 − 2 · 0.5 = 0, so 6 becomes 3, as (6 − 2) · 0.5 + 1 does.
            const float shift = (bias ? (*bias)[k] : 0.0f) - mean[k] * scale;
            const std::size_t start = std::size_t(b * c + ch) * spatial;
            for (std::size_t i = 0; i < spatial; ++i)
                y[start + i] = x[start + i] * scale + shift;
        }
    return y;
}

} // namespace corvanel
