#include "CorvanelKit/Inference/Activations.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {
inline float siluOf(float v) { return v / (1.0f + std::exp(-v)); }
inline float geluOf(float v) { return float(0.5 * v * (1.0 + std::erf(v * 0.70710678118654752440))); }
} // namespace

void Activations::gelu(Tensor& x) {
    for (float& v : x.values())
        v = geluOf(v);
}

void Activations::gelu(ThreadPool& pool, Tensor& x) {
    float* values = x.data();
    pool.parallelFor(x.size(), 1 << 14, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            values[i] = geluOf(values[i]);
    });
}

void Activations::gelu(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        values[i] = geluOf(values[i]);
}

void Activations::silu(Tensor& x) {
    for (float& v : x.values())
        v = siluOf(v);
}

void Activations::silu(ThreadPool& pool, Tensor& x) {
    float* values = x.data();
    pool.parallelFor(x.size(), 1 << 14, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            values[i] = siluOf(values[i]);
    });
}

void Activations::siluTimes(float* gate, const float* up, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        gate[i] = siluOf(gate[i]) * up[i];
}

void Activations::relu(Tensor& x) {
    for (float& v : x.values())
        v = v > 0.0f ? v : 0.0f;
}

void Activations::sigmoid(Tensor& x) {
    for (float& v : x.values())
        v = 1.0f / (1.0f + std::exp(-v));
}

void Activations::tanh(Tensor& x) {
    for (float& v : x.values())
        v = std::tanh(v);
}

void Activations::softmax(float* row, std::size_t count) {
    if (count == 0)
        return;
    const float peak = *std::max_element(row, row + count);
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        row[i] = std::exp(row[i] - peak);
        sum += row[i];
    }
    const float inverse = 1.0f / sum;
    for (std::size_t i = 0; i < count; ++i)
        row[i] *= inverse;
}

void Activations::softmax(Tensor& x) {
    if (x.rank() == 0 || x.size() == 0)
        return;
    const auto d = std::size_t(x.dim(-1));
    for (std::size_t r = 0; r < x.size() / d; ++r)
        softmax(x.data() + r * d, d);
}

} // namespace corvanel
