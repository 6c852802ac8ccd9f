/*
 * Applies activation functions in place, overwriting the input values. The tensor forms of GELU
 * and softmax hand their data to the pointer forms or to `VectorMath`, while the pool forms give
 * each range to a task, which works because no element depends on another.
 */
#include "CorvanelKit/Inference/Activations.h"

#include "CorvanelKit/Inference/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {
// For very negative input the exponential overflows to infinity and the quotient becomes zero:
// −100 gives −0, not NaN.
inline float siluOf(float v) { return v / (1.0f + std::exp(-v)); }
} // namespace

void Activations::gelu(Tensor& x) { VectorMath::gelu(x.data(), x.size()); }

void Activations::gelu(ThreadPool& pool, Tensor& x) {
    float* values = x.data();
    pool.parallelFor(x.size(), 1 << 14,
                     [&](std::size_t begin, std::size_t end) { VectorMath::gelu(values + begin, end - begin); });
}

void Activations::gelu(float* values, std::size_t count) { VectorMath::gelu(values, count); }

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
    // A NaN fails the comparison and becomes 0.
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

// The exponentials go through the vector functions (attention takes a thousand a row); the sum in eight running
// sums, as one would wait on each addition before the next.
void Activations::softmax(float* row, std::size_t count) {
    if (count == 0)
        return;
    // After the subtraction the largest entry is 0 and its exponential 1, so the sum cannot
    // vanish. The row {1000, 1000} becomes {0, 0} and ends as {0.5, 0.5}, where exp(1000) would
    // overflow.
    const float peak = *std::max_element(row, row + count);
    for (std::size_t i = 0; i < count; ++i)
        row[i] -= peak;
    VectorMath::exp(row, count);
    float lanes[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        for (std::size_t k = 0; k < 8; ++k)
            lanes[k] += row[i + k];
    // With 11 values, eight went into the lanes and the last three land here.
    for (; i < count; ++i)
        lanes[0] += row[i];
    const float sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    const float inverse = 1.0f / sum;
    for (std::size_t i = 0; i < count; ++i)
        row[i] *= inverse;
}

void Activations::softmax(Tensor& x) {
    // A zero-length axis makes the size 0, so past this check `d` is at least 1 and can divide. A
    // 2 × 3 × 4 tensor is handled as 6 rows of 4.
    if (x.rank() == 0 || x.size() == 0)
        return;
    const auto d = std::size_t(x.dim(-1));
    for (std::size_t r = 0; r < x.size() / d; ++r)
        softmax(x.data() + r * d, d);
}

} // namespace corvanel
