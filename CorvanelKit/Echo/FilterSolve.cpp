#include "CorvanelKit/Echo/EchoCanceller.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace corvanel::EchoCanceller {

namespace {

// One order per pass, where the processor has AVX2 at most: there, two orders per pass (below) gain
// nothing, since shifting a stream across two vectors costs as much as the pass it saves.
//
// The recursion's inner loops all run over the first l taps, and the plain formulation walks one of the
// two arrays backwards in each. Keeping the backward predictor reversed, reversed[L − l + i] = b[l − 1 − i],
// turns the solution update h[i] += x·b[l − 1 − i] into a forward pass, and the predictor's own update
// b[i] += k·b[l − 1 − i] into one in-place pass that pairs each tap with its mirror. The reversed copy grows
// downwards: the new tap b[l] = k lands at reversed[L − l − 1]. Three arrays of L doubles (h, the predictor
// and the autocorrelation) are all the passes touch, so that a 4096-tap solve stays within the cache.
struct StepSums {
    double next = 0;      // Σ a[l + 1 − j]·h[j] over the updated h[0 … l − 1]: the next step's g but for h[l]
    double predictor = 0; // Σ a[1 + i]·b[l − 1 − i]: this step's g2
};

// h[j] += x·reversed[j] for j < l, with both sums of the step taken on the way.
StepSums updateSolutionPlain(double* h, const double* reversed, const double* a, double x, std::size_t l) {
    StepSums sums;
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

__attribute__((target("avx2,fma"))) StepSums updateSolutionAvx2(double* h, const double* reversed, const double* a,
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
    StepSums sums;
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

// a[0 … L] (a[L] = 0) and c[0 … L − 1], L ≥ 2.
std::optional<std::vector<float>> solveOneOrderPerPass(const std::vector<double>& a, const std::vector<double>& c,
                                                       std::size_t L, bool avx2) {
    const auto updateSolution = avx2 ? updateSolutionAvx2 : updateSolutionPlain;
    const auto updatePredictor = avx2 ? updatePredictorAvx2 : updatePredictorPlain;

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
        const StepSums sums = updateSolution(h.data(), predictor, a.data(), x, l);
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

// Where the processor has AVX-512, the recursion runs two orders per pass over its arrays. A 4096-tap solve is bound by its loads and
// stores rather than by its arithmetic: one order per pass loads and stores the solution and the
// predictor for every order, two per pass halve that. The scalars of the second order are found before
// the pass from sums the previous pass took on the way.
//
// Order l keeps (a the normalised autocorrelation):
// - h[0 … l − 1], the solution of the first l equations;
// - the forward predictor 1, f[0 … l − 1] (f[−1] = 1 is stored) and the backward predictor
//   b[0 … l − 1], 1 (b[l] = 1 is stored), each zero beyond its ends;
// - e, the prediction error;
// - the sums that the next two orders' scalars need:
//     t1 = Σ_{j=0}^{l} a[1 + j]·b[j]       (the reflection of order l: k1 = −t1 / e)
//     t2 = Σ_{j=0}^{l−1} a[l + 1 − j]·h[j], t3 = Σ_{j=0}^{l} a[l + 1 − j]·b[j]
//                                           (order l + 1's equation over h + x1·b: t2 + x1·t3)
//     t4 = Σ_{j=0}^{l} a[2 + j]·b[j], t5 = a[1] + Σ_{j=0}^{l−1} a[2 + j]·f[j]
//                                           (order l + 1's reflection over b + k1·f shifted: t4 + k1·t5)
//     g  = Σ_{j=0}^{l−1} a[l − j]·h[j]     (order l's equation: x1 = (c[l] − g) / e)
// One step from order l with reflection k and solution step x:
//     f'[j] = f[j] + k·b[j],   b'[j] = b[j − 1] + k·f[j − 1],   h'[j] = h[j] + x·b[j].
struct Sums {
    double t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, g = 0;
};

// Ahead of index 0 the arrays keep this many entries (f[−1] = 1, the rest zero), and past the last tap
// room for a whole vector step of zeros.
constexpr std::size_t front = 8;
constexpr std::size_t room = 32;

// The vector type of eight doubles (one AVX-512 register), in the vector extensions GCC and clang share.
typedef double Vector8 __attribute__((vector_size(64)));

// A stream one and two entries back across two neighbouring vectors: the last lanes of `before`, then the
// first of `now`. The lane orders are constants, so each is one permute instruction.
[[gnu::target("avx512f"), gnu::always_inline]] inline Vector8 back1(Vector8 before, Vector8 now) {
    return __builtin_shufflevector(before, now, 7, 8, 9, 10, 11, 12, 13, 14);
}

[[gnu::target("avx512f"), gnu::always_inline]] inline Vector8 back2(Vector8 before, Vector8 now) {
    return __builtin_shufflevector(before, now, 6, 7, 8, 9, 10, 11, 12, 13);
}

// Unaligned, through memcpy, which the compiler turns into single vector moves.
[[gnu::target("avx512f"), gnu::always_inline]] inline Vector8 load8(const double* p) {
    Vector8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::target("avx512f"), gnu::always_inline]] inline void store8(double* p, Vector8 v) {
    std::memcpy(p, &v, sizeof v);
}

// The pass from order l to l + 2 over j = 0 … count − 1 (count ≥ l + 3, the entries past l + 2 being
// zero), with the sums of order l + 2. `next` points at a[l + 3 − j] for j = 0 in the reversed
// autocorrelation, so that next[j + 1] is a[l + 2 − j]. The predictors' entries one and two places back
// come from the vector of the previous step, still in a register, rather than from two more loads each.
[[gnu::target("avx512f")]] Sums doublePass(const double* f, const double* b, double* f2, double* b2, double* h,
                                           const double* a, const double* next, double k1, double k2, double x1,
                                           double x2, std::size_t count) {
    using Vector = Vector8;
    constexpr int width = 8;
    const Vector zero = {};
    Vector t1 = zero, t2 = zero, t3 = zero, t4 = zero, t5 = zero, g = zero;
    Vector fBefore = load8(f - width);
    Vector bBefore = load8(b - width);
    for (std::size_t j = 0; j < count; j += width) {
        const Vector f0 = load8(f + j);
        const Vector b0 = load8(b + j);
        const Vector h0 = load8(h + j);
        const Vector f1 = back1(fBefore, f0), fm2 = back2(fBefore, f0);
        const Vector b1 = back1(bBefore, b0), bm2 = back2(bBefore, b0);
        const Vector a1 = load8(a + 1 + j);
        const Vector a2 = load8(a + 2 + j);
        const Vector n = load8(next + j);
        const Vector m = load8(next + j + 1);
        fBefore = f0;
        bBefore = b0;
        // Order l + 1 at j and j − 1.
        const Vector forward = f0 + k1 * b0, backward = b1 + k1 * f1;
        const Vector forwardBefore = f1 + k1 * b1, backwardBefore = bm2 + k1 * fm2;
        const Vector newForward = forward + k2 * backward;
        const Vector newBackward = backwardBefore + k2 * forwardBefore;
        const Vector solution = h0 + x1 * b0 + x2 * backward;
        store8(f2 + j, newForward);
        store8(b2 + j, newBackward);
        store8(h + j, solution);
        t1 += a1 * newBackward;
        t2 += n * solution;
        t3 += n * newBackward;
        t4 += a2 * newBackward;
        t5 += a2 * newForward;
        g += m * solution;
    }
    Vector totals[6] = {t1, t2, t3, t4, t5, g};
    double sum[6] = {0, 0, 0, 0, 0, 0};
    for (int s = 0; s < 6; ++s)
        for (int lane = 0; lane < width; ++lane)
            sum[s] += totals[s][lane];
    return {sum[0], sum[1], sum[2], sum[3], sum[4], sum[5]};
}

// a[0 … L] (a[L] = 0) and c[0 … L − 1], L ≥ 2.
std::optional<std::vector<float>> solveTwoOrdersPerPass(const std::vector<double>& autocorrelation,
                                                        const std::vector<double>& c, std::size_t L) {
    const std::size_t M = L + room;
    // One allocation, laid out against 4K aliasing: a load whose address matches a store still in flight in
    // its low 12 bits waits for it. With h and a at 0 and the predictors at 2048 bytes past a 4096-byte
    // boundary, no load stream of a pass trails a store stream by less than 2048 bytes there.
    constexpr std::size_t page = 4096 / sizeof(double), half = page / 2;
    const std::size_t region = (front + M + room + page - 1) / page * page + page;
    std::vector<double> store(6 * region + page, 0.0);
    double* first = store.data();
    while (reinterpret_cast<std::uintptr_t>(first) % 4096 != 0)
        ++first;
    double* a = first;
    double* h = first + region;
    double* f = first + 2 * region + half;
    double* f2 = first + 3 * region + half;
    double* b = first + 4 * region + half;
    double* b2 = first + 5 * region + half;
    // a[n] for n = 0 … L − 1, zero past them to a whole vector step past the last pass; reversed[M − n] =
    // a[n], zero for n < 0.
    std::vector<double> reversed(2 * M + room, 0.0);
    for (std::size_t j = 0; j < L; ++j) {
        a[j] = autocorrelation[j];
        reversed[M - j] = a[j];
    }

    // Order 1.
    f[-1] = f2[-1] = 1;
    h[0] = c[0];
    f[0] = b[0] = -a[1];
    b[1] = 1;
    double e = 1 - a[1] * a[1];
    Sums sums;
    sums.t1 = a[1] * b[0] + a[2];
    sums.t2 = a[2] * h[0];
    sums.t3 = a[2] * b[0] + a[1];
    sums.t4 = a[2] * b[0] + a[3];
    sums.t5 = a[1] + a[2] * f[0];
    sums.g = a[1] * h[0];

    std::size_t l = 1;
    for (; l + 1 < L; l += 2) {
        if (e <= 1e-12)
            return std::nullopt;
        const double x1 = (c[l] - sums.g) / e;
        const double k1 = -sums.t1 / e;
        const double e1 = e * (1 - k1 * k1);
        if (e1 <= 1e-12)
            return std::nullopt;
        const double x2 = (c[l + 1] - (sums.t2 + x1 * sums.t3)) / e1;
        // The last order makes no new predictor.
        const double k2 = l + 2 < L ? -(sums.t4 + k1 * sums.t5) / e1 : 0;
        const std::size_t order = l + 2;
        const double* next = reversed.data() + (M - order - 1);
        sums = doublePass(f, b, f2, b2, h, a, next, k1, k2, x1, x2, order + 1);
        sums.t5 += a[1];
        std::swap(f, f2);
        std::swap(b, b2);
        e = e1 * (1 - k2 * k2);
    }
    if (l < L) {
        // One order left: its solution step alone.
        if (e <= 1e-12)
            return std::nullopt;
        const double x = (c[l] - sums.g) / e;
        for (std::size_t j = 0; j <= l; ++j)
            h[j] += x * b[j];
    }
    return std::vector<float>(h, h + L);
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
    return avx512 ? solveTwoOrdersPerPass(a, c, L) : solveOneOrderPerPass(a, c, L, avx2);
}

} // namespace corvanel::EchoCanceller
