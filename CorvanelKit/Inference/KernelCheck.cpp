#include "CorvanelKit/Inference/KernelCheck.h"

#include "CorvanelKit/Inference/Attention.h"
#include "CorvanelKit/Inference/BFloat16.h"
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/Norms.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvanel {

namespace {

// Inputs are built in float32 and held as bfloat16 values, the precision the models run in.
Tensor filled(Tensor::Shape shape, float (*value)(std::size_t)) {
    Tensor t(std::move(shape));
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = BFloat16::round(value(i));
    return t;
}

void roundToBFloat16(Tensor& t) {
    for (float& v : t.values())
        v = BFloat16::round(v);
}

Tensor referenceLayerNorm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
    const std::size_t d = weight.size();
    Tensor out(x.shape());
    for (std::size_t r = 0; r < x.size() / d; ++r) {
        const float* in = x.data() + r * d;
        float mean = 0;
        for (std::size_t i = 0; i < d; ++i)
            mean += in[i];
        mean /= float(d);
        float variance = 0;
        for (std::size_t i = 0; i < d; ++i)
            variance += (in[i] - mean) * (in[i] - mean);
        variance /= float(d);
        const float inverse = 1.0f / std::sqrt(variance + eps);
        for (std::size_t i = 0; i < d; ++i)
            out[r * d + i] = (in[i] - mean) * inverse * weight[i] + bias[i];
    }
    return out;
}

// Codes that run over the whole range, scales and biases of the sizes a model's have, for the quantized
// check.
QuantizedMatrix checkMatrix() {
    constexpr std::int64_t rows = 80, cols = 320, group = 64;
    std::vector<std::uint8_t> codes(std::size_t(rows * cols));
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = std::uint8_t((i * 37 + i / 7) % 256);
    std::vector<float> scales(std::size_t(rows * cols / group)), biases(scales.size());
    for (std::size_t i = 0; i < scales.size(); ++i) {
        scales[i] = BFloat16::round(0.002f * (1.5f + std::sin(float(i))));
        biases[i] = BFloat16::round(-0.25f * (1.0f + std::cos(0.3f * float(i))));
    }
    return QuantizedMatrix({8, group}, rows, cols, std::move(codes), std::move(scales), std::move(biases));
}

// x [M, K] · (scale × q + bias)ᵀ in plain loops.
Tensor referenceProduct(const Tensor& x, const QuantizedMatrix& weight) {
    const std::int64_t m = x.dim(0), k = weight.cols(), group = weight.format().groupSize;
    Tensor out({m, weight.rows()});
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t r = 0; r < weight.rows(); ++r) {
            float sum = 0;
            for (std::int64_t c = 0; c < k; ++c) {
                const float w =
                    weight.scales(r)[c / group] * float(weight.row(r)[c]) + weight.biases(r)[c / group];
                sum += x[std::size_t(i * k + c)] * w;
            }
            out[std::size_t(i * weight.rows() + r)] = sum;
        }
    return out;
}

} // namespace

KernelCheck::Kernels KernelCheck::Kernels::fast(ThreadPool& pool) {
    Kernels kernels;
    kernels.attention = [&pool](const Tensor& q, const Tensor& k, const Tensor& v, float scale) {
        return Attention::attention(pool, q, k, v, scale);
    };
    kernels.layerNorm = [](const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
        return Norms::layerNorm(x, &weight, &bias, eps);
    };
    kernels.quantizedLinear = [&pool](const Tensor& x, const QuantizedMatrix& weight) {
        return Linear::quantizedLinear(pool, x, weight);
    };
    return kernels;
}

Tensor KernelCheck::referenceAttention(const Tensor& queries, const Tensor& keys, const Tensor& values, float scale) {
    const std::int64_t b = queries.dim(0), hq = queries.dim(1), lq = queries.dim(2), d = queries.dim(3);
    const std::int64_t hk = keys.dim(1), lk = keys.dim(2), dv = values.dim(3);
    const std::int64_t group = hq / hk;
    // [B, Hq, Lq, D] read as [B, Hk, group·Lq, D]: consecutive query heads share one key/value head.
    const std::int64_t rows = group * lq;
    Tensor out({b, hq, lq, dv});
    std::vector<float> scores(static_cast<std::size_t>(lk));
    for (std::int64_t n = 0; n < b; ++n)
        for (std::int64_t h = 0; h < hk; ++h)
            for (std::int64_t r = 0; r < rows; ++r) {
                const float* q = queries.data() + ((n * hk + h) * rows + r) * d;
                for (std::int64_t j = 0; j < lk; ++j) {
                    const float* k = keys.data() + ((n * hk + h) * lk + j) * d;
                    float s = 0;
                    for (std::int64_t c = 0; c < d; ++c)
                        s += (q[c] * scale) * k[c];
                    scores[std::size_t(j)] = s;
                }
                float peak = scores.empty() ? 0.0f : scores[0];
                for (float s : scores)
                    peak = std::max(peak, s);
                float sum = 0;
                for (float& s : scores) {
                    s = std::exp(s - peak);
                    sum += s;
                }
                float* o = out.data() + ((n * hk + h) * rows + r) * dv;
                for (std::int64_t c = 0; c < dv; ++c) {
                    float acc = 0;
                    for (std::int64_t j = 0; j < lk; ++j)
                        acc += scores[std::size_t(j)] / sum * values[std::size_t(((n * hk + h) * lk + j) * dv + c)];
                    o[c] = acc;
                }
            }
    return out;
}

bool KernelCheck::closeEnough(const Tensor& result, const Tensor& reference) {
    if (result.shape() != reference.shape())
        return false;
    float largestDifference = 0;
    float largestValue = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const float difference = std::fabs(result[i] - reference[i]);
        if (!std::isfinite(difference)) // a NaN would slip through every comparison below
            return false;
        largestDifference = std::max(largestDifference, difference);
        largestValue = std::max(largestValue, std::fabs(reference[i]));
    }
    return largestDifference <= 0.05f * largestValue + 0.001f;
}

bool KernelCheck::kernelsAgree(const Kernels& kernels) {
    const Tensor queries = filled({1, 16, 1, 128}, [](std::size_t i) { return std::sin(0.37f * float(i)); });
    const Tensor keys = filled({1, 8, 64, 128}, [](std::size_t i) { return std::cos(0.011f * float(i)); });
    const Tensor values = filled({1, 8, 64, 128}, [](std::size_t i) { return std::fabs(std::sin(0.017f * float(i))); });
    const float scale = 0.088f;
    Tensor attended = kernels.attention(queries, keys, values, scale);
    roundToBFloat16(attended);
    if (!closeEnough(attended, referenceAttention(queries, keys, values, scale)))
        return false;

    const Tensor x = filled({1, 16, 896}, [](std::size_t i) { return 2.0f * std::cos(0.002f * float(i)); });
    const Tensor weight = filled({896}, [](std::size_t i) { return 0.1f * std::cos(float(i)) + 1.0f; });
    const Tensor bias = filled({896}, [](std::size_t i) { return 0.1f * std::sin(float(i)); });
    Tensor normalised = kernels.layerNorm(x, weight, bias, 1e-5f);
    roundToBFloat16(normalised);
    if (!closeEnough(normalised, referenceLayerNorm(x, weight, bias, 1e-5f)))
        return false;

    const QuantizedMatrix quantized = checkMatrix();
    for (const std::int64_t inputs : {1, 9}) {
        const Tensor input = filled({inputs, quantized.cols()},
                                    [](std::size_t i) { return std::sin(0.013f * float(i * i % 1009)); });
        Tensor product = kernels.quantizedLinear(input, quantized);
        roundToBFloat16(product);
        if (!closeEnough(product, referenceProduct(input, quantized)))
            return false;
    }
    return true;
}

} // namespace corvanel
