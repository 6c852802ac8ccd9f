#include "CorvanelKit/Inference/Activations.h"

#include "CorvanelKit/Inference/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

// glibc's vector forms of erf from libmvec: the same double-precision function as std::erf, eight or four
// values a call. The compiler reaches them only under -ffast-math, so they are called by their vector-ABI names.
extern "C" __m512d _ZGVeN8v_erf(__m512d);
extern "C" __m256d _ZGVdN4v_erf(__m256d);

namespace corvanel {

namespace {
inline float siluOf(float v) { return v / (1.0f + std::exp(-v)); }
inline float geluOf(float v) { return float(0.5 * v * (1.0 + std::erf(v * 0.70710678118654752440))); }

// geluOf on eight or four lanes: the same operations in double precision, only erf taken by the vector form.
// A convolution stack's activations are tens of millions of values, and one erf at a time was the most of
// their cost.
__attribute__((target("avx512f"))) void geluAvx512(float* values, std::size_t count) {
    const __m512d half = _mm512_set1_pd(0.5), one = _mm512_set1_pd(1.0),
                  inverseRoot2 = _mm512_set1_pd(0.70710678118654752440);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512d v = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(values + i));
        const __m512d e = _ZGVeN8v_erf(_mm512_mul_pd(v, inverseRoot2));
        const __m512d y = _mm512_mul_pd(_mm512_mul_pd(half, v), _mm512_add_pd(one, e));
        _mm256_storeu_ps(values + i, _mm512_maskz_cvtpd_ps(0xFF, y));
    }
    for (; i < count; ++i)
        values[i] = geluOf(values[i]);
}

__attribute__((target("avx2"))) void geluAvx2(float* values, std::size_t count) {
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0),
                  inverseRoot2 = _mm256_set1_pd(0.70710678118654752440);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(values + i));
        const __m256d e = _ZGVdN4v_erf(_mm256_mul_pd(v, inverseRoot2));
        const __m256d y = _mm256_mul_pd(_mm256_mul_pd(half, v), _mm256_add_pd(one, e));
        _mm_storeu_ps(values + i, _mm256_cvtpd_ps(y));
    }
    for (; i < count; ++i)
        values[i] = geluOf(values[i]);
}

void geluPortable(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        values[i] = geluOf(values[i]);
}

void geluValues(float* values, std::size_t count) {
    static const auto kernel = __builtin_cpu_supports("avx512f") ? geluAvx512
                               : __builtin_cpu_supports("avx2")  ? geluAvx2
                                                                 : geluPortable;
    kernel(values, count);
}
} // namespace

void Activations::gelu(Tensor& x) { geluValues(x.data(), x.size()); }

void Activations::gelu(ThreadPool& pool, Tensor& x) {
    float* values = x.data();
    pool.parallelFor(x.size(), 1 << 14,
                     [&](std::size_t begin, std::size_t end) { geluValues(values + begin, end - begin); });
}

void Activations::gelu(float* values, std::size_t count) { geluValues(values, count); }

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

// The exponentials go through the vector functions (attention takes a thousand a row); the sum in eight running
// sums, as one would wait on each addition before the next.
void Activations::softmax(float* row, std::size_t count) {
    if (count == 0)
        return;
    const float peak = *std::max_element(row, row + count);
    for (std::size_t i = 0; i < count; ++i)
        row[i] -= peak;
    VectorMath::exp(row, count);
    float lanes[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        for (std::size_t k = 0; k < 8; ++k)
            lanes[k] += row[i + k];
    for (; i < count; ++i)
        lanes[0] += row[i];
    const float sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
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
