#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

namespace corvanel {

// Normalisations. Shapes are checked and a mismatch throws InferenceError (invalidArgument).
struct Norms {
    // Over the last axis: (x − mean) / sqrt(variance + eps) × weight + bias; weight and bias may be absent.
    static Tensor layerNorm(const Tensor& x, const Tensor* weight, const Tensor* bias, float eps);
    // Over the last axis: x / sqrt(mean(x²) + eps) × weight.
    static Tensor rmsNorm(const Tensor& x, const Tensor& weight, float eps);
    // The same two with the rows split over the pool, for a model's activations over hundreds of positions;
    // identical values.
    static Tensor layerNorm(ThreadPool& pool, const Tensor& x, const Tensor* weight, const Tensor* bias, float eps);
    static Tensor rmsNorm(ThreadPool& pool, const Tensor& x, const Tensor& weight, float eps);
    // x [N, C, ...]: each of `groups` runs of C/groups channels is normalised over its channels and positions,
    // then channel c is scaled by weight[c] and shifted by bias[c] (either may be absent). With groups = C this
    // is instance normalisation.
    static Tensor groupNorm(const Tensor& x, std::int64_t groups, const Tensor* weight, const Tensor* bias, float eps);
    // x [N, C, ...] with running statistics: (x − mean[c]) / sqrt(variance[c] + eps) × weight[c] + bias[c].
    static Tensor batchNorm(const Tensor& x, const Tensor& mean, const Tensor& variance, const Tensor* weight,
                            const Tensor* bias, float eps);
};

} // namespace corvanel
