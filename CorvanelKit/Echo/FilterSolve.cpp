#include "CorvanelKit/Echo/EchoCanceller.h"

#include <immintrin.h>

namespace corvanel::EchoCanceller {

namespace {

// The recursion's inner loops all run over the first l taps, and the plain formulation walks one of the
// two arrays backwards in each. Keeping the backward predictor reversed, reversed[L − l + i] = b[l − 1 − i],
// turns the solution update h[i] += x·b[l − 1 − i] into a forward pass, and the predictor's own update
// b[i] += k·b[l − 1 − i] into one in-place pass that pairs each tap with its mirror. The reversed copy grows
// downwards: the new tap b[l] = k lands at reversed[L − l − 1]. Three arrays of L doubles (h, the predictor
// and the autocorrelation) are all the passes touch, so that a 4096-tap solve stays within the cache.
struct Sums {
    double next = 0;      // Σ a[l + 1 − j]·h[j] over the updated h[0 … l − 1]: the next step's g but for h[l]
    double predictor = 0; // Σ a[1 + i]·b[l − 1 − i]: this step's g2
};

// h[j] += x·reversed[j] for j < l, with both sums of the step taken on the way.
Sums updateSolutionPlain(double* h, const double* reversed, const double* a, double x, std::size_t l) {
    Sums sums;
    for (std::size_t j = 0; j < l; ++j) {
        const double updated = h[j] + x * reversed[j];
        h[j] = updated;
        sums.next += a[l + 1 - j] * updated;
        sums.predictor += a[1 + j] * reversed[j];
    }
    return sums;
}

// b[i] += k·b[l − 1 − i] for i < l, on the reversed predictor (the same update, mirrored).
void updatePredictorPlain(double* reversed, double k, std::size_t l) {
    std::size_t i = 0;
    for (; 2 * i + 1 < l; ++i) {
        const double front = reversed[i], back = reversed[l - 1 - i];
        reversed[i] = front + k * back;
        reversed[l - 1 - i] = back + k * front;
    }
    if (2 * i + 1 == l)
        reversed[i] += k * reversed[i];
}

__attribute__((target("avx2,fma"))) double horizontalSum(__m256d v) {
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

__attribute__((target("avx2,fma"))) __m256d reversedLoad(const double* p) {
    return _mm256_permute4x64_pd(_mm256_loadu_pd(p), 0x1B);
}

__attribute__((target("avx2,fma"))) Sums updateSolutionAvx2(double* h, const double* reversed, const double* a,
                                                           double x, std::size_t l) {
    const __m256d scale = _mm256_set1_pd(x);
    __m256d next0 = _mm256_setzero_pd(), next1 = _mm256_setzero_pd();
    __m256d predictor0 = _mm256_setzero_pd(), predictor1 = _mm256_setzero_pd();
    std::size_t j = 0;
    for (; j + 8 <= l; j += 8) {
        const __m256d r0 = _mm256_loadu_pd(reversed + j), r1 = _mm256_loadu_pd(reversed + j + 4);
        const __m256d h0 = _mm256_fmadd_pd(scale, r0, _mm256_loadu_pd(h + j));
        const __m256d h1 = _mm256_fmadd_pd(scale, r1, _mm256_loadu_pd(h + j + 4));
        _mm256_storeu_pd(h + j, h0);
        _mm256_storeu_pd(h + j + 4, h1);
        // a[l + 1 − j − t] for lanes t = 0 … 3.
        next0 = _mm256_fmadd_pd(reversedLoad(a + l - 2 - j), h0, next0);
        next1 = _mm256_fmadd_pd(reversedLoad(a + l - 6 - j), h1, next1);
        predictor0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + 1 + j), r0, predictor0);
        predictor1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + 5 + j), r1, predictor1);
    }
    Sums sums;
    sums.next = horizontalSum(_mm256_add_pd(next0, next1));
    sums.predictor = horizontalSum(_mm256_add_pd(predictor0, predictor1));
    for (; j < l; ++j) {
        const double updated = h[j] + x * reversed[j];
        h[j] = updated;
        sums.next += a[l + 1 - j] * updated;
        sums.predictor += a[1 + j] * reversed[j];
    }
    return sums;
}

__attribute__((target("avx2,fma"))) void updatePredictorAvx2(double* reversed, double k, std::size_t l) {
    const __m256d scale = _mm256_set1_pd(k);
    std::size_t i = 0;
    // Four taps from the front with their four mirrors from the back, while the two groups stay apart.
    for (; 2 * i + 8 <= l; i += 4) {
        double* back = reversed + (l - 4 - i);
        const __m256d front = _mm256_loadu_pd(reversed + i);
        const __m256d mirror = reversedLoad(back);
        _mm256_storeu_pd(reversed + i, _mm256_fmadd_pd(scale, mirror, front));
        _mm256_storeu_pd(back, _mm256_permute4x64_pd(_mm256_fmadd_pd(scale, front, mirror), 0x1B));
    }
    for (; 2 * i + 1 < l; ++i) {
        const double front = reversed[i], mirror = reversed[l - 1 - i];
        reversed[i] = front + k * mirror;
        reversed[l - 1 - i] = mirror + k * front;
    }
    if (2 * i + 1 == l)
        reversed[i] += k * reversed[i];
}

// Eight taps to a register where the processor has AVX-512.
__attribute__((target("avx512f"))) __m512d mirrored512(__m512d v) {
    // The masked form with every lane selected: the unmasked one leaves g++ 12 warning about its own header.
    return _mm512_mask_permutexvar_pd(v, 0xFF, _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7), v);
}

__attribute__((target("avx512f"))) __m512d reversedLoad512(const double* p) {
    return mirrored512(_mm512_loadu_pd(p));
}

__attribute__((target("avx512f"))) double horizontalSum512(__m512d v) {
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, v);
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

__attribute__((target("avx512f"))) Sums updateSolutionAvx512(double* h, const double* reversed, const double* a,
                                                            double x, std::size_t l) {
    const __m512d scale = _mm512_set1_pd(x);
    __m512d next0 = _mm512_setzero_pd(), next1 = _mm512_setzero_pd();
    __m512d predictor0 = _mm512_setzero_pd(), predictor1 = _mm512_setzero_pd();
    std::size_t j = 0;
    for (; j + 16 <= l; j += 16) {
        const __m512d r0 = _mm512_loadu_pd(reversed + j), r1 = _mm512_loadu_pd(reversed + j + 8);
        const __m512d h0 = _mm512_fmadd_pd(scale, r0, _mm512_loadu_pd(h + j));
        const __m512d h1 = _mm512_fmadd_pd(scale, r1, _mm512_loadu_pd(h + j + 8));
        _mm512_storeu_pd(h + j, h0);
        _mm512_storeu_pd(h + j + 8, h1);
        // a[l + 1 − j − t] for lanes t = 0 … 7.
        next0 = _mm512_fmadd_pd(reversedLoad512(a + l - 6 - j), h0, next0);
        next1 = _mm512_fmadd_pd(reversedLoad512(a + l - 14 - j), h1, next1);
        predictor0 = _mm512_fmadd_pd(_mm512_loadu_pd(a + 1 + j), r0, predictor0);
        predictor1 = _mm512_fmadd_pd(_mm512_loadu_pd(a + 9 + j), r1, predictor1);
    }
    Sums sums;
    sums.next = horizontalSum512(_mm512_add_pd(next0, next1));
    sums.predictor = horizontalSum512(_mm512_add_pd(predictor0, predictor1));
    for (; j < l; ++j) {
        const double updated = h[j] + x * reversed[j];
        h[j] = updated;
        sums.next += a[l + 1 - j] * updated;
        sums.predictor += a[1 + j] * reversed[j];
    }
    return sums;
}

__attribute__((target("avx512f"))) void updatePredictorAvx512(double* reversed, double k, std::size_t l) {
    const __m512d scale = _mm512_set1_pd(k);
    std::size_t i = 0;
    for (; 2 * i + 16 <= l; i += 8) {
        double* back = reversed + (l - 8 - i);
        const __m512d front = _mm512_loadu_pd(reversed + i);
        const __m512d mirror = reversedLoad512(back);
        _mm512_storeu_pd(reversed + i, _mm512_fmadd_pd(scale, mirror, front));
        _mm512_storeu_pd(back, mirrored512(_mm512_fmadd_pd(scale, front, mirror)));
    }
    for (; 2 * i + 1 < l; ++i) {
        const double front = reversed[i], mirror = reversed[l - 1 - i];
        reversed[i] = front + k * mirror;
        reversed[l - 1 - i] = mirror + k * front;
    }
    if (2 * i + 1 == l)
        reversed[i] += k * reversed[i];
}

} // namespace

std::optional<std::vector<float>> solveFilter(const std::vector<double>& autocorrelation,
                                              const std::vector<double>& cross) {
    if (autocorrelation.empty() || autocorrelation[0] <= 0)
        return std::nullopt;
    // Loading the diagonal a little keeps the recursion stable on band-limited speech.
    const double zero = autocorrelation[0] * 1.001;
    if (autocorrelation.size() != cross.size())
        return std::nullopt;
    const std::size_t L = autocorrelation.size();
    // One lag past the last stays 0: the sums of the final step read it, and their result goes unused.
    std::vector<double> a(L + 1, 0.0), c(L);
    for (std::size_t j = 0; j < L; ++j) {
        a[j] = (j == 0 ? zero : autocorrelation[j]) / zero;
        c[j] = cross[j] / zero;
    }
    if (L == 1)
        return std::vector<float>{float(c[0])};

    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    const auto updateSolution = avx512 ? updateSolutionAvx512 : avx2 ? updateSolutionAvx2 : updateSolutionPlain;
    const auto updatePredictor = avx512 ? updatePredictorAvx512 : avx2 ? updatePredictorAvx2 : updatePredictorPlain;

    std::vector<double> h(L, 0.0), reversed(L, 0.0);
    h[0] = c[0];
    reversed[L - 1] = -a[1];
    double k = -a[1];
    double e = 1;
    double g = a[1] * h[0]; // Σ a[1 + i]·h[l − 1 − i] for l = 1
    for (std::size_t l = 1; l < L; ++l) {
        e *= 1 - k * k;
        if (e <= 1e-12)
            return std::nullopt;
        const double x = (c[l] - g) / e;
        double* predictor = reversed.data() + (L - l);
        const Sums sums = updateSolution(h.data(), predictor, a.data(), x, l);
        h[l] = x;
        g = sums.next + a[1] * x;
        if (l < L - 1) {
            k = (-a[l + 1] - sums.predictor) / e;
            updatePredictor(predictor, k, l);
            predictor[-1] = k;
        }
    }
    return std::vector<float>(h.begin(), h.end());
}

} // namespace corvanel::EchoCanceller
