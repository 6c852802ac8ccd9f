#include "CorvanelKit/Inference/QuantizedMatrix.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace corvanel {

namespace {

[[noreturn]] void wrong(const std::string& what) { throw InferenceError(InferenceError::Code::wrongTensor, what); }

// Eight codes at a time, as scale × q + bias. Built for AVX2 without FMA on purpose: a fused multiply-add
// would round once where the plain form rounds twice, and the widened weights must equal the plain form's.
__attribute__((target("avx2"))) void widenRowAvx2(const std::uint8_t* q, const float* scales, const float* biases,
                                                  std::int64_t groups, std::int64_t group, int bits, float* out) {
    const __m128i low = _mm_set1_epi8(0x0F);
    for (std::int64_t g = 0; g < groups; ++g) {
        const __m256 scale = _mm256_set1_ps(scales[g]);
        const __m256 bias = _mm256_set1_ps(biases[g]);
        for (std::int64_t i = 0; i < group; i += 8) {
            __m128i codes;
            if (bits == 8) {
                codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i));
            } else {
                // Four bytes hold eight codes, the even column in the low nibble.
                std::uint32_t word;
                std::memcpy(&word, q + i / 2, 4);
                const __m128i bytes = _mm_cvtsi32_si128(int(word));
                codes = _mm_unpacklo_epi8(_mm_and_si128(bytes, low), _mm_and_si128(_mm_srli_epi16(bytes, 4), low));
            }
            const __m256 values = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes));
            _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(scale, values), bias));
        }
        q += bits == 8 ? group : group / 2;
        out += group;
    }
}

// The fused product's kernels, one row at a time. Within a group, q · x is summed in float lanes with FMA; the
// group's lanes are scaled but not summed, so one horizontal sum serves the whole row. The codes are never
// stored as floats: a decoder step reads every weight once, and writing them out and reading them back would
// double the memory traffic. (Taking two or four rows at once, sharing the loads of x, was faster while the
// matrix sat in the cache but slower streaming it from memory, which is what a decoder step does.)

template <int Bits>
float rowPortable(const std::uint8_t* q, const float* scales, const float* biases, const float* x,
                  const float* xSums, std::int64_t groups, std::int64_t group) {
    float total = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        float dot = 0;
        if constexpr (Bits == 8) {
            for (std::int64_t i = 0; i < group; ++i)
                dot += float(q[i]) * x[i];
        } else {
            for (std::int64_t i = 0; i < group; i += 2) {
                const std::uint8_t byte = q[i / 2];
                dot += float(byte & 0xF) * x[i] + float(byte >> 4) * x[i + 1];
            }
        }
        total += scales[g] * dot + biases[g] * xSums[g];
        q += group * Bits / 8;
        x += group;
    }
    return total;
}

// Eight codes from column i of a row as bytes in the low half; sixteen as a whole register.
template <int Bits> __attribute__((target("avx2"))) inline __m128i eightCodes(const std::uint8_t* q, std::int64_t i) {
    if constexpr (Bits == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i));
    } else {
        // Four bytes hold eight codes, the even column in the low nibble.
        std::uint32_t word;
        std::memcpy(&word, q + i / 2, 4);
        const __m128i bytes = _mm_cvtsi32_si128(int(word));
        const __m128i low = _mm_set1_epi8(0x0F);
        return _mm_unpacklo_epi8(_mm_and_si128(bytes, low), _mm_and_si128(_mm_srli_epi16(bytes, 4), low));
    }
}

template <int Bits> __attribute__((target("avx2"))) inline __m128i sixteenCodes(const std::uint8_t* q, std::int64_t i) {
    if constexpr (Bits == 8) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
    } else {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i / 2));
        const __m128i low = _mm_set1_epi8(0x0F);
        return _mm_unpacklo_epi8(_mm_and_si128(bytes, low), _mm_and_si128(_mm_srli_epi16(bytes, 4), low));
    }
}

__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 sum2 = _mm_add_ps(sum4, _mm_movehl_ps(sum4, sum4));
    return _mm_cvtss_f32(_mm_add_ss(sum2, _mm_movehdup_ps(sum2)));
}

// The most input rows one pass of the AVX2 tile kernel takes.
constexpr int tileInputs = 8;

// Σ bias × Σx over a row's groups, eight groups to a register and the rest one by one.
__attribute__((target("avx2,fma"))) inline float biasDotAvx2(const float* biases, const float* xSums,
                                                            std::int64_t groups) {
    __m256 lanes = _mm256_setzero_ps();
    std::int64_t g = 0;
    for (; g + 8 <= groups; g += 8)
        lanes = _mm256_fmadd_ps(_mm256_loadu_ps(biases + g), _mm256_loadu_ps(xSums + g), lanes);
    float total = horizontalSum(lanes);
    for (; g < groups; ++g)
        total = std::fma(biases[g], xSums[g], total);
    return total;
}

// The q · x of G consecutive groups, each in one chain of eight lanes, column block after column block;
// the chains run side by side so that their multiply-adds overlap. Their sums go into `total` in group order.
template <int Bits, int G>
__attribute__((target("avx2,fma"))) inline __m256 groupDotsAvx2(const std::uint8_t* q, const float* x,
                                                               const float* scales, std::int64_t group,
                                                               __m256 total) {
    const std::int64_t step = group * Bits / 8;
    __m256 dot[G];
    for (int j = 0; j < G; ++j)
        dot[j] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eightCodes<Bits>(q + j * step, 0))),
                               _mm256_loadu_ps(x + j * group));
    for (std::int64_t i = 8; i < group; i += 8)
        for (int j = 0; j < G; ++j)
            dot[j] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eightCodes<Bits>(q + j * step, i))),
                                     _mm256_loadu_ps(x + j * group + i), dot[j]);
    for (int j = 0; j < G; ++j)
        total = _mm256_fmadd_ps(dot[j], _mm256_set1_ps(scales[j]), total);
    return total;
}

template <int Bits>
__attribute__((target("avx2,fma"))) float rowAvx2(const std::uint8_t* q, const float* scales, const float* biases,
                                                 const float* x, const float* xSums, std::int64_t groups,
                                                 std::int64_t group) {
    // A chain waits on its last multiply-add: one group at a time would leave the FMA units idle most of the
    // time, so groups go four at a time.
    __m256 total = _mm256_setzero_ps();
    const std::int64_t step = group * Bits / 8;
    std::int64_t g = 0;
    for (; g + 4 <= groups; g += 4)
        total = groupDotsAvx2<Bits, 4>(q + g * step, x + g * group, scales + g, group, total);
    for (; g < groups; ++g)
        total = groupDotsAvx2<Bits, 1>(q + g * step, x + g * group, scales + g, group, total);
    return horizontalSum(total) + biasDotAvx2(biases, xSums, groups);
}

// rowAvx2 for R weight rows against M input rows at once, each code widened once for all M: every (row,
// input) pair takes the operations of rowAvx2 on it alone, in the same order, so each result is bit for bit
// rowAvx2's. R × M accumulators, R widened codes and one load of x fit in the sixteen vector registers; with
// R = 3 and M = 4 the twelve independent chains keep both FMA units busy. Each group adds its sums into
// `total` (R rows of eight lanes a pair apart).
template <int Bits, int R, int M>
__attribute__((target("avx2,fma"))) inline void tileGroup(const std::uint8_t* const* q, std::int64_t group,
                                                          const float* const* xs, std::int64_t at,
                                                          const float* scales, __m256* total) {
    const float* x[M];
    for (int m = 0; m < M; ++m)
        x[m] = xs[m] + at;
    __m256 dot[R][M];
    {
        __m256 w[R];
        for (int r = 0; r < R; ++r)
            w[r] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eightCodes<Bits>(q[r], 0)));
        for (int m = 0; m < M; ++m) {
            const __m256 xv = _mm256_loadu_ps(x[m]);
            for (int r = 0; r < R; ++r)
                dot[r][m] = _mm256_mul_ps(w[r], xv);
        }
    }
    for (std::int64_t i = 8; i < group; i += 8) {
        __m256 w[R];
        for (int r = 0; r < R; ++r)
            w[r] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eightCodes<Bits>(q[r], i)));
        for (int m = 0; m < M; ++m) {
            const __m256 xv = _mm256_loadu_ps(x[m] + i);
            for (int r = 0; r < R; ++r)
                dot[r][m] = _mm256_fmadd_ps(w[r], xv, dot[r][m]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int m = 0; m < M; ++m)
            total[r * tileInputs + m] =
                _mm256_fmadd_ps(dot[r][m], _mm256_set1_ps(scales[r]), total[r * tileInputs + m]);
}

// Rows [row, row + R) against `inputs` (at most tileInputs) input rows: out[i·ldOut + r] = row (row + r) · xᵢ.
// Each group also asks for the codes two tiles on: the processor's own prefetching, with a few rows read
// side by side at this pace, leaves the loads waiting on memory a third of the time.
template <int Bits, int R>
__attribute__((target("avx2,fma"))) void tileAvx2(const QuantizedMatrix& matrix, std::int64_t row,
                                                  std::int64_t inputs, const float* const* xs,
                                                  const float* const* xSums, float* out, std::size_t ldOut) {
    const std::int64_t groups = matrix.groups(), group = matrix.format().groupSize;
    const std::int64_t groupBytes = group * Bits / 8;
    const std::ptrdiff_t ahead = 2 * R * std::ptrdiff_t(matrix.bytesPerRow());
    __m256 total[R * tileInputs];
    const std::uint8_t* q[R];
    const float* rowScales[R];
    for (int r = 0; r < R; ++r) {
        q[r] = matrix.row(row + r);
        rowScales[r] = matrix.scales(row + r);
        for (int m = 0; m < tileInputs; ++m)
            total[r * tileInputs + m] = _mm256_setzero_ps();
    }
    for (std::int64_t g = 0; g < groups; ++g) {
        float scales[R];
        for (int r = 0; r < R; ++r) {
            scales[r] = rowScales[r][g];
            for (std::int64_t b = 0; b < groupBytes; b += 64)
                _mm_prefetch(reinterpret_cast<const char*>(q[r] + ahead + b), _MM_HINT_T0);
        }
        const std::int64_t at = g * group;
        std::int64_t m = 0;
        for (; m + 4 <= inputs; m += 4)
            tileGroup<Bits, R, 4>(q, group, xs + m, at, scales, total + m);
        switch (inputs - m) {
        case 3: tileGroup<Bits, R, 3>(q, group, xs + m, at, scales, total + m); break;
        case 2: tileGroup<Bits, R, 2>(q, group, xs + m, at, scales, total + m); break;
        case 1: tileGroup<Bits, R, 1>(q, group, xs + m, at, scales, total + m); break;
        default: break;
        }
        for (int r = 0; r < R; ++r)
            q[r] += groupBytes;
    }
    for (int r = 0; r < R; ++r)
        for (std::int64_t i = 0; i < inputs; ++i)
            out[std::size_t(i) * ldOut + std::size_t(r)] =
                horizontalSum(total[r * tileInputs + i]) + biasDotAvx2(matrix.biases(row + r), xSums[i], groups);
}

// The AVX2 float path's product of several input rows: weight rows three at a time against up to
// tileInputs input rows at a time.
template <int Bits>
void manyInputsAvx2(const QuantizedMatrix& matrix, std::int64_t begin, std::int64_t end, std::int64_t inputs,
                    const float* x, std::size_t ldX, const std::byte* prepared, std::size_t stride, float* out,
                    std::size_t ldOut) {
    for (std::int64_t first = 0; first < inputs; first += tileInputs) {
        const std::int64_t count = std::min<std::int64_t>(tileInputs, inputs - first);
        const float* xs[tileInputs];
        const float* xSums[tileInputs];
        for (std::int64_t m = 0; m < count; ++m) {
            xs[m] = x + std::size_t(first + m) * ldX;
            xSums[m] = reinterpret_cast<const float*>(prepared + std::size_t(first + m) * stride);
        }
        float* const o = out + std::size_t(first) * ldOut;
        std::int64_t r = begin;
        for (; r + 3 <= end; r += 3)
            tileAvx2<Bits, 3>(matrix, r, count, xs, xSums, o + (r - begin), ldOut);
        for (; r + 2 <= end; r += 2)
            tileAvx2<Bits, 2>(matrix, r, count, xs, xSums, o + (r - begin), ldOut);
        for (; r < end; ++r)
            tileAvx2<Bits, 1>(matrix, r, count, xs, xSums, o + (r - begin), ldOut);
    }
}

__attribute__((target("avx512f"))) inline __m512 widen(__m128i codes) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(codes));
}

// Sixteen codes to a register, 32 columns a step in two chains.
template <int Bits>
__attribute__((target("avx512f,avx512bw,avx2,fma"))) float rowAvx512(const std::uint8_t* q, const float* scales,
                                                                     const float* biases, const float* x,
                                                                     const float* xSums, std::int64_t groups,
                                                                     std::int64_t group) {
    __m512 total = _mm512_setzero_ps();
    float biasTotal = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        __m512 dot0 = _mm512_setzero_ps(), dot1 = _mm512_setzero_ps();
        std::int64_t i = 0;
        for (; i + 32 <= group; i += 32) {
            dot0 = _mm512_fmadd_ps(widen(sixteenCodes<Bits>(q, i)), _mm512_loadu_ps(x + i), dot0);
            dot1 = _mm512_fmadd_ps(widen(sixteenCodes<Bits>(q, i + 16)), _mm512_loadu_ps(x + i + 16), dot1);
        }
        if (i + 16 <= group) {
            dot0 = _mm512_fmadd_ps(widen(sixteenCodes<Bits>(q, i)), _mm512_loadu_ps(x + i), dot0);
            i += 16;
        }
        if (i < group) // groups are a multiple of eight: the last eight fill the lower half of a register
            dot1 = _mm512_fmadd_ps(widen(eightCodes<Bits>(q, i)), _mm512_maskz_loadu_ps(0xFF, x + i), dot1);
        total = _mm512_fmadd_ps(_mm512_add_ps(dot0, dot1), _mm512_set1_ps(scales[g]), total);
        biasTotal += biases[g] * xSums[g];
        q += group * Bits / 8;
        x += group;
    }
    return _mm512_reduce_add_ps(total) + biasTotal;
}

// The integer paths' form of x. Each group's largest |x| becomes 2^20, so with 8-bit codes a 32-bit sum holds
// eight products at most: a block of 64 columns on either path (2 products a lane and instruction on AVX2, 4
// on AVX-512), after which it is turned to float. Digits are signed and 7 bits apart, x = (d2·128 + d1)·128 +
// d0 with d1, d0 in [-64, 63], and the AVX2 path reads x as the pair (d2·128 + d1, d0) of 16-bit values.
constexpr double integerRange = 1 << 20;
constexpr std::int64_t integerBlock = 64;

constexpr std::size_t roundedUp(std::size_t bytes) {
    return (bytes + 63) / 64 * 64;
}

// Where prepare() puts each part: the group sums, then on an integer path the groups' scales of x and the
// planes of digits (three of bytes) or pairs (two of 16-bit values). Every plane has a spare 64 bytes at its
// end: a block's loads may run past the row, where the codes they meet are zero.
struct PreparedLayout {
    std::size_t scales, planes, plane, total;
};

PreparedLayout layoutOf(std::int64_t groups, std::int64_t cols, int input) {
    PreparedLayout layout{};
    layout.scales = roundedUp(std::size_t(groups) * sizeof(float));
    layout.planes = layout.scales + layout.scales;
    if (input == 0) {
        layout.total = layout.scales;
    } else if (input == 1) {
        layout.plane = roundedUp(std::size_t(cols) * 2) + 64;
        layout.total = layout.planes + 2 * layout.plane;
    } else {
        layout.plane = roundedUp(std::size_t(cols)) + 64;
        layout.total = layout.planes + 3 * layout.plane;
    }
    return layout;
}

// Σ bias × Σx over a row's groups.
float biasSum(const float* biases, const float* xSums, std::int64_t groups) {
    float total = 0;
    for (std::int64_t g = 0; g < groups; ++g)
        total += biases[g] * xSums[g];
    return total;
}

__attribute__((target("avx512f"))) float biasSumAvx512(const float* biases, const float* xSums,
                                                       std::int64_t groups) {
    __m512 total = _mm512_setzero_ps();
    std::int64_t g = 0;
    for (; g + 16 <= groups; g += 16)
        total = _mm512_fmadd_ps(_mm512_loadu_ps(biases + g), _mm512_loadu_ps(xSums + g), total);
    if (g < groups) {
        const __mmask16 rest = __mmask16((1u << (groups - g)) - 1);
        total = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(rest, biases + g),
                                _mm512_maskz_loadu_ps(rest, xSums + g), total);
    }
    return _mm512_reduce_add_ps(total);
}

// Σ q · x over one block of 64 codes (zero past the block's end), from the digit planes at the block's
// column.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline __m512
digitBlock(__m512i codes, const std::int8_t* d2, std::size_t plane) {
    __m512i sum = _mm512_dpbusd_epi32(_mm512_setzero_si512(), codes, _mm512_loadu_si512(d2));
    sum = _mm512_slli_epi32(sum, 7);
    sum = _mm512_dpbusd_epi32(sum, codes, _mm512_loadu_si512(d2 + plane));
    sum = _mm512_slli_epi32(sum, 7);
    sum = _mm512_dpbusd_epi32(sum, codes, _mm512_loadu_si512(d2 + 2 * plane));
    return _mm512_cvtepi32_ps(sum);
}

// Groups of 64 (the speech models') take one block each, in two chains of sums; others go block by block,
// a shorter last block read through a mask.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) float
rowIntegerAvx512(const std::uint8_t* q, const float* scales, const float* biases, const float* xSums,
                 const float* xScales, const std::int8_t* d2, std::size_t plane, std::int64_t groups,
                 std::int64_t group) {
    __m512 total0 = _mm512_setzero_ps(), total1 = _mm512_setzero_ps();
    if (group == integerBlock) {
        std::int64_t g = 0;
        for (; g + 2 <= groups; g += 2) {
            const __m512 first = digitBlock(_mm512_loadu_si512(q), d2, plane);
            const __m512 second = digitBlock(_mm512_loadu_si512(q + 64), d2 + 64, plane);
            total0 = _mm512_fmadd_ps(first, _mm512_set1_ps(scales[g] * xScales[g]), total0);
            total1 = _mm512_fmadd_ps(second, _mm512_set1_ps(scales[g + 1] * xScales[g + 1]), total1);
            q += 128;
            d2 += 128;
        }
        if (g < groups)
            total0 = _mm512_fmadd_ps(digitBlock(_mm512_loadu_si512(q), d2, plane),
                                     _mm512_set1_ps(scales[g] * xScales[g]), total0);
    } else {
        for (std::int64_t g = 0; g < groups; ++g) {
            __m512 sum = _mm512_setzero_ps();
            for (std::int64_t c = 0; c < group; c += integerBlock) {
                const std::int64_t n = std::min(integerBlock, group - c);
                const __mmask64 mask = n == 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
                sum = _mm512_add_ps(sum, digitBlock(_mm512_maskz_loadu_epi8(mask, q + c), d2 + c, plane));
            }
            total0 = _mm512_fmadd_ps(sum, _mm512_set1_ps(scales[g] * xScales[g]), total0);
            q += group;
            d2 += group;
        }
    }
    return _mm512_reduce_add_ps(_mm512_add_ps(total0, total1)) + biasSumAvx512(biases, xSums, groups);
}

__attribute__((target("avx2"))) inline __m256i at(const std::int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 16 codes a step as 16-bit values, each multiplied by both parts of x; a group's last 8 fill half a
// register.
__attribute__((target("avx2,fma"))) float rowIntegerAvx2(const std::uint8_t* q, const float* scales,
                                                         const float* biases, const float* xSums,
                                                         const float* xScales, const std::int16_t* high,
                                                         std::size_t plane, std::int64_t groups,
                                                         std::int64_t group) {
    const std::int16_t* low = high + plane;
    __m256 total = _mm256_setzero_ps();
    if (group == integerBlock) {
        for (std::int64_t g = 0; g < groups; ++g) {
            const __m128i* codes = reinterpret_cast<const __m128i*>(q);
            const __m256i c0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(codes));
            const __m256i c1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(codes + 1));
            const __m256i c2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(codes + 2));
            const __m256i c3 = _mm256_cvtepu8_epi16(_mm_loadu_si128(codes + 3));
            const __m256i highSum = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(c0, at(high)), _mm256_madd_epi16(c1, at(high + 16))),
                _mm256_add_epi32(_mm256_madd_epi16(c2, at(high + 32)), _mm256_madd_epi16(c3, at(high + 48))));
            const __m256i lowSum = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(c0, at(low)), _mm256_madd_epi16(c1, at(low + 16))),
                _mm256_add_epi32(_mm256_madd_epi16(c2, at(low + 32)), _mm256_madd_epi16(c3, at(low + 48))));
            const __m256 sum = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_slli_epi32(highSum, 7), lowSum));
            total = _mm256_fmadd_ps(sum, _mm256_set1_ps(scales[g] * xScales[g]), total);
            q += 64;
            high += 64;
            low += 64;
        }
        return horizontalSum(total) + biasSum(biases, xSums, groups);
    }
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256 sum = _mm256_setzero_ps();
        for (std::int64_t c = 0; c < group; c += integerBlock) {
            const std::int64_t n = std::min(integerBlock, group - c);
            __m256i highSum = _mm256_setzero_si256(), lowSum = _mm256_setzero_si256();
            for (std::int64_t i = c; i < c + n; i += 16) {
                const __m128i* next = reinterpret_cast<const __m128i*>(q + i);
                const __m256i codes =
                    _mm256_cvtepu8_epi16(i + 16 <= c + n ? _mm_loadu_si128(next) : _mm_loadl_epi64(next));
                highSum = _mm256_add_epi32(highSum, _mm256_madd_epi16(codes, at(high + i)));
                lowSum = _mm256_add_epi32(lowSum, _mm256_madd_epi16(codes, at(low + i)));
            }
            sum = _mm256_add_ps(sum,
                                _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_slli_epi32(highSum, 7), lowSum)));
        }
        total = _mm256_fmadd_ps(sum, _mm256_set1_ps(scales[g] * xScales[g]), total);
        q += group;
        high += group;
        low += group;
    }
    return horizontalSum(total) + biasSum(biases, xSums, groups);
}

// How a group of x becomes integers: whole = round(x × prescale × inverse) and x ≈ whole × scale. A group
// whose largest |x| is under 2^-64 is first scaled up by 2^64 (exactly), so that its inverse stays a finite
// float.
struct GroupScale {
    float scale, prescale, inverse;
};

GroupScale groupScale(float largest, bool finite) {
    if (!finite) // NaN or infinity among x: the group's scale carries it into every row's result as NaN
        return {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f};
    if (!(largest > 0))
        return {0.0f, 1.0f, 0.0f};
    const float prescale = largest < 0x1p-64f ? 0x1p64f : 1.0f;
    return {float(double(largest) / integerRange), prescale,
            float(integerRange / (double(largest) * double(prescale)))};
}

// The pairs (d2·128 + d1, d0) for the AVX2 path, in plain loops.
void preparePairs(const float* x, std::int64_t groups, std::int64_t group, float* sums, float* xScales,
                  std::int16_t* high, std::size_t plane) {
    const auto range = std::int64_t(integerRange);
    for (std::int64_t g = 0; g < groups; ++g) {
        const float* xs = x + g * group;
        float largest = 0, sum = 0;
        bool finite = true;
        for (std::int64_t i = 0; i < group; ++i) {
            largest = std::max(largest, std::fabs(xs[i]));
            finite = finite && std::fabs(xs[i]) <= std::numeric_limits<float>::max();
            sum += xs[i];
        }
        sums[g] = sum;
        const GroupScale scale = groupScale(largest, finite);
        xScales[g] = scale.scale;
        for (std::int64_t i = 0; i < group; ++i) {
            const std::size_t c = std::size_t(g * group + i);
            const auto whole = std::int32_t(
                std::clamp<std::int64_t>(std::lrintf(xs[i] * scale.prescale * scale.inverse), -range, range));
            const std::int32_t d0 = ((whole + 64) & 127) - 64;
            high[c] = std::int16_t((whole - d0) >> 7);
            high[plane + c] = std::int16_t(d0);
        }
    }
}

// The three digit planes for the AVX-512 path, 16 values a step.
__attribute__((target("avx512f,avx512bw"))) void prepareDigitsAvx512(const float* x, std::int64_t groups,
                                                                     std::int64_t group, float* sums,
                                                                     float* xScales, std::int8_t* d2,
                                                                     std::size_t plane) {
    const __m512 largestFinite = _mm512_set1_ps(std::numeric_limits<float>::max());
    const __m512i range = _mm512_set1_epi32(std::int32_t(integerRange)), half = _mm512_set1_epi32(64),
                  digit = _mm512_set1_epi32(127);
    for (std::int64_t g = 0; g < groups; ++g) {
        const float* xs = x + g * group;
        __m512 largest = _mm512_setzero_ps(), sum = _mm512_setzero_ps();
        __mmask16 unbounded = 0;
        for (std::int64_t i = 0; i < group; i += 16) {
            const __mmask16 mask = i + 16 <= group ? __mmask16(0xFFFF) : __mmask16((1u << (group - i)) - 1);
            const __m512 v = _mm512_maskz_loadu_ps(mask, xs + i);
            const __m512 magnitude = _mm512_abs_ps(v);
            unbounded |= _mm512_cmp_ps_mask(magnitude, largestFinite, _CMP_NLE_UQ);
            largest = _mm512_max_ps(largest, magnitude);
            sum = _mm512_add_ps(sum, v);
        }
        sums[g] = _mm512_reduce_add_ps(sum);
        const GroupScale scale = groupScale(_mm512_reduce_max_ps(largest), unbounded == 0);
        xScales[g] = scale.scale;
        const __m512 prescale = _mm512_set1_ps(scale.prescale), inverse = _mm512_set1_ps(scale.inverse);
        for (std::int64_t i = 0; i < group; i += 16) {
            const __mmask16 mask = i + 16 <= group ? __mmask16(0xFFFF) : __mmask16((1u << (group - i)) - 1);
            const __m512 v =
                _mm512_mul_ps(_mm512_mul_ps(_mm512_maskz_loadu_ps(mask, xs + i), prescale), inverse);
            __m512i whole = _mm512_cvtps_epi32(v);
            whole = _mm512_max_epi32(_mm512_min_epi32(whole, range),
                                     _mm512_sub_epi32(_mm512_setzero_si512(), range));
            const __m512i d0 = _mm512_sub_epi32(_mm512_and_si512(_mm512_add_epi32(whole, half), digit), half);
            const __m512i upper = _mm512_srai_epi32(_mm512_sub_epi32(whole, d0), 7);
            const __m512i d1 = _mm512_sub_epi32(_mm512_and_si512(_mm512_add_epi32(upper, half), digit), half);
            const __m512i top = _mm512_srai_epi32(_mm512_sub_epi32(upper, d1), 7);
            std::int8_t* at = d2 + g * group + i;
            _mm512_mask_cvtepi32_storeu_epi8(at, mask, top);
            _mm512_mask_cvtepi32_storeu_epi8(at + plane, mask, d1);
            _mm512_mask_cvtepi32_storeu_epi8(at + 2 * plane, mask, d0);
        }
    }
}

using RowKernel = float (*)(const std::uint8_t* q, const float* scales, const float* biases, const float* x,
                            const float* xSums, std::int64_t groups, std::int64_t group);

template <RowKernel Row>
void rowsBy(const QuantizedMatrix& m, std::int64_t begin, std::int64_t end, const float* x,
            const std::byte* prepared, float* out) {
    const float* xSums = reinterpret_cast<const float*>(prepared);
    for (std::int64_t r = begin; r < end; ++r)
        out[r - begin] = Row(m.row(r), m.scales(r), m.biases(r), x, xSums, m.groups(), m.format().groupSize);
}

template <int Input> struct PreparedParts {
    const float* xSums;
    const float* xScales;
    const std::byte* planes;
    std::size_t plane;
    PreparedParts(const QuantizedMatrix& m, const std::byte* prepared) {
        const PreparedLayout layout = layoutOf(m.groups(), m.cols(), Input);
        xSums = reinterpret_cast<const float*>(prepared);
        xScales = reinterpret_cast<const float*>(prepared + layout.scales);
        planes = prepared + layout.planes;
        plane = layout.plane;
    }
};

void integerRowsAvx512(const QuantizedMatrix& m, std::int64_t begin, std::int64_t end, const float*,
                       const std::byte* prepared, float* out) {
    const PreparedParts<2> in(m, prepared);
    const auto* d2 = reinterpret_cast<const std::int8_t*>(in.planes);
    for (std::int64_t r = begin; r < end; ++r)
        out[r - begin] = rowIntegerAvx512(m.row(r), m.scales(r), m.biases(r), in.xSums, in.xScales, d2,
                                          in.plane, m.groups(), m.format().groupSize);
}

void integerRowsAvx2(const QuantizedMatrix& m, std::int64_t begin, std::int64_t end, const float*,
                     const std::byte* prepared, float* out) {
    const PreparedParts<1> in(m, prepared);
    const auto* high = reinterpret_cast<const std::int16_t*>(in.planes);
    for (std::int64_t r = begin; r < end; ++r)
        out[r - begin] = rowIntegerAvx2(m.row(r), m.scales(r), m.biases(r), in.xSums, in.xScales, high,
                                        in.plane / 2, m.groups(), m.format().groupSize);
}

// The many-row product. A panel holds 32 weight rows regrouped for vpdpbusd, which takes four codes from each
// of sixteen rows against four digits of one input row broadcast: for every four columns, two registers of
// sixteen rows × four codes. Rows past the end are zero codes with zero scales and biases, never stored.
constexpr std::int64_t panelRows = 32;
// Input rows taken through every panel before the next ones: some 200 KB of digits at 1,024 columns, which
// stay in a core's L2 cache while each panel reads them.
constexpr std::int64_t inputBlock = 64;

__attribute__((target("avx512f,avx512bw"))) void packPanels(const QuantizedMatrix& m, std::int64_t begin,
                                                            std::int64_t end, std::uint8_t* codes,
                                                            float* scales, float* biases) {
    const std::int64_t steps = m.cols() / 4, groups = m.groups();
    const __m512i offsets =
        _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm512_set1_epi32(std::int32_t(m.bytesPerRow())));
    for (std::int64_t p = 0; begin + p * panelRows < end; ++p) {
        std::uint8_t* panel = codes + std::size_t(p * steps * 128);
        for (std::int64_t half = 0; half < 2; ++half) {
            const std::int64_t first = begin + p * panelRows + half * 16;
            const std::int64_t present = std::clamp<std::int64_t>(end - first, 0, 16);
            const auto mask = __mmask16((1u << present) - 1);
            const std::uint8_t* base = m.row(present > 0 ? first : begin);
            for (std::int64_t s = 0; s < steps; ++s)
                _mm512_storeu_si512(
                    panel + (s * 2 + half) * 64,
                    _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), mask, offsets, base + 4 * s, 1));
        }
        float* panelScales = scales + p * groups * panelRows;
        float* panelBiases = biases + p * groups * panelRows;
        for (std::int64_t j = 0; j < panelRows; ++j) {
            const std::int64_t r = begin + p * panelRows + j;
            for (std::int64_t g = 0; g < groups; ++g) {
                panelScales[g * panelRows + j] = r < end ? m.scales(r)[g] : 0.0f;
                panelBiases[g * panelRows + j] = r < end ? m.biases(r)[g] : 0.0f;
            }
        }
    }
}

// `Rows` input rows (from `first`) by one panel, a group at a time: each digit plane's products are summed
// in 32 bits of their own and at the group's end combined into float, the top two planes in integers, then
// scaled by the group's weight and input scales, with bias × Σx added. In a group of 512 codes of 255
// against digits of at most 64 a plane's sum stays under 2^23 and the top two combined under 2^30.
template <int Rows>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void
panelProduct(const std::uint8_t* panel, const float* scales, const float* biases, std::int64_t groups,
             std::int64_t group, const std::byte* first, std::size_t stride, const PreparedLayout& layout,
             float* out, std::int64_t ldOut, __mmask16 lowStored, __mmask16 highStored) {
    const float* xSums[Rows];
    const float* xScales[Rows];
    const std::int8_t* digits[Rows];
    for (int r = 0; r < Rows; ++r) {
        const std::byte* row = first + std::size_t(r) * stride;
        xSums[r] = reinterpret_cast<const float*>(row);
        xScales[r] = reinterpret_cast<const float*>(row + layout.scales);
        digits[r] = reinterpret_cast<const std::int8_t*>(row + layout.planes);
    }
    const std::size_t plane = layout.plane;
    const std::int64_t steps = group / 4;
    __m512 total[Rows][2];
#pragma GCC unroll 2
    for (int r = 0; r < Rows; ++r)
        total[r][0] = total[r][1] = _mm512_setzero_ps();
    for (std::int64_t g = 0; g < groups; ++g) {
        __m512i sum[Rows][2][3];
#pragma GCC unroll 2
        for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h)
#pragma GCC unroll 3
                for (int d = 0; d < 3; ++d)
                    sum[r][h][d] = _mm512_setzero_si512();
        const std::uint8_t* codes = panel + std::size_t(g * steps * 128);
        const std::int64_t column = g * group;
        for (std::int64_t s = 0; s < steps; ++s) {
            const __m512i low = _mm512_loadu_si512(codes + s * 128),
                          high = _mm512_loadu_si512(codes + s * 128 + 64);
#pragma GCC unroll 2
            for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 3
                for (int d = 0; d < 3; ++d) {
                    std::int32_t four;
                    std::memcpy(&four, digits[r] + std::size_t(d) * plane + std::size_t(column + 4 * s), 4);
                    const __m512i x = _mm512_set1_epi32(four);
                    sum[r][0][d] = _mm512_dpbusd_epi32(sum[r][0][d], low, x);
                    sum[r][1][d] = _mm512_dpbusd_epi32(sum[r][1][d], high, x);
                }
        }
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            const __m512 rowScales = _mm512_loadu_ps(scales + g * panelRows + h * 16);
            const __m512 rowBiases = _mm512_loadu_ps(biases + g * panelRows + h * 16);
#pragma GCC unroll 2
            for (int r = 0; r < Rows; ++r) {
                const __m512i upper = _mm512_add_epi32(_mm512_slli_epi32(sum[r][h][0], 7), sum[r][h][1]);
                const __m512 value = _mm512_fmadd_ps(_mm512_cvtepi32_ps(upper), _mm512_set1_ps(128.0f),
                                                     _mm512_cvtepi32_ps(sum[r][h][2]));
                const __m512 scale = _mm512_mul_ps(rowScales, _mm512_set1_ps(xScales[r][g]));
                total[r][h] = _mm512_fmadd_ps(
                    value, scale, _mm512_fmadd_ps(rowBiases, _mm512_set1_ps(xSums[r][g]), total[r][h]));
            }
        }
    }
#pragma GCC unroll 2
    for (int r = 0; r < Rows; ++r) {
        _mm512_mask_storeu_ps(out + r * ldOut, lowStored, total[r][0]);
        _mm512_mask_storeu_ps(out + r * ldOut + 16, highStored, total[r][1]);
    }
}

// Input rows in blocks, each block through every panel, two rows at a time.
void manyRowsIntegerAvx512(const QuantizedMatrix& m, std::int64_t begin, std::int64_t end,
                           std::int64_t inputs, const std::byte* prepared, std::size_t stride,
                           const std::uint8_t* codes, const float* scales, const float* biases, float* out,
                           std::int64_t ldOut) {
    const PreparedLayout layout = layoutOf(m.groups(), m.cols(), 2);
    const std::int64_t groups = m.groups(), group = m.format().groupSize;
    for (std::int64_t block = 0; block < inputs; block += inputBlock) {
        const std::int64_t blockEnd = std::min(inputs, block + inputBlock);
        for (std::int64_t p = 0; begin + p * panelRows < end; ++p) {
            const std::int64_t present = std::min(panelRows, end - begin - p * panelRows);
            const auto lowStored = __mmask16((1u << std::min<std::int64_t>(present, 16)) - 1);
            const auto highStored = __mmask16((1u << std::max<std::int64_t>(present - 16, 0)) - 1);
            const std::uint8_t* panel = codes + std::size_t(p * (m.cols() / 4) * 128);
            const float* panelScales = scales + p * groups * panelRows;
            const float* panelBiases = biases + p * groups * panelRows;
            std::int64_t i = block;
            for (; i + 2 <= blockEnd; i += 2)
                panelProduct<2>(panel, panelScales, panelBiases, groups, group,
                                prepared + std::size_t(i) * stride, stride, layout,
                                out + i * ldOut + p * panelRows, ldOut, lowStored, highStored);
            if (i < blockEnd)
                panelProduct<1>(panel, panelScales, panelBiases, groups, group,
                                prepared + std::size_t(i) * stride, stride, layout,
                                out + i * ldOut + p * panelRows, ldOut, lowStored, highStored);
        }
    }
}

QuantizedMatrix::RowsKernel kernelFor(QuantizedMatrix::Path path, int bits) {
    using P = QuantizedMatrix::Path;
    switch (path) {
    case P::integerAvx512:
        if (bits == 8)
            return integerRowsAvx512;
        [[fallthrough]];
    case P::avx512:
        return bits == 8 ? rowsBy<rowAvx512<8>> : rowsBy<rowAvx512<4>>;
    case P::integerAvx2:
        if (bits == 8)
            return integerRowsAvx2;
        [[fallthrough]];
    case P::avx2:
        return bits == 8 ? rowsBy<rowAvx2<8>> : rowsBy<rowAvx2<4>>;
    case P::portable:
        break;
    }
    return bits == 8 ? rowsBy<rowPortable<8>> : rowsBy<rowPortable<4>>;
}

} // namespace

QuantizedMatrix::Format QuantizedMatrix::Format::fromConfig(const nlohmann::json& config) {
    const nlohmann::json* section = nullptr;
    for (const char* key : {"quantization", "quantization_config"}) {
        if (config.is_object() && config.contains(key) && config[key].is_object()) {
            section = &config[key];
            break;
        }
    }
    if (!section)
        throw InferenceError(InferenceError::Code::damagedFile, "config.json: no \"quantization\" section");
    const auto bits = section->find("bits");
    const auto group = section->find("group_size");
    if (bits == section->end() || !bits->is_number_integer() || group == section->end() ||
        !group->is_number_integer())
        throw InferenceError(InferenceError::Code::damagedFile,
                             "config.json: the quantization section lacks \"bits\" or \"group_size\"");
    // Only the affine form (w = scale × q + bias) is read; another mode keeps the same tensor names and
    // shapes, so taking it for affine would load without complaint and compute noise.
    if (const auto mode = section->find("mode"); mode != section->end() && *mode != "affine")
        throw InferenceError(InferenceError::Code::damagedFile, "config.json: quantization mode " +
                                                                    mode->dump() +
                                                                    " is not supported (\"affine\")");
    Format format{bits->get<int>(), group->get<int>()};
    if ((format.bits != 4 && format.bits != 8) || format.groupSize <= 0 || format.groupSize % 8 != 0)
        throw InferenceError(InferenceError::Code::damagedFile,
                             "config.json: quantization with " + std::to_string(format.bits) + " bits in groups of " +
                                 std::to_string(format.groupSize) + " is not supported (4 or 8 bits, groups of a multiple of 8)");
    return format;
}

void QuantizedMatrix::checkFormat(const std::string& name) const {
    if (format_.bits != 4 && format_.bits != 8)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             name + ": " + std::to_string(format_.bits) + "-bit codes are not supported");
    if (format_.groupSize <= 0 || format_.groupSize % 8 != 0 || cols_ % format_.groupSize != 0)
        wrong(name + ": " + std::to_string(cols_) + " columns do not split into groups of " +
              std::to_string(format_.groupSize));
}

QuantizedMatrix QuantizedMatrix::from(const std::string& name, const SafetensorsFile::TensorInfo& weight,
                                      const SafetensorsFile::TensorInfo& scales,
                                      const SafetensorsFile::TensorInfo& biases, Format format,
                                      std::shared_ptr<const ByteSource> owner) {
    using D = SafetensorsFile::DType;
    if (weight.dtype != D::u32 || weight.shape.size() != 2)
        wrong("tensor \"" + weight.name + "\": got " + SafetensorsFile::dtypeName(weight.dtype) + " " +
              Tensor::describe(weight.shape) + ", expected U32 [rows, packed columns]");
    QuantizedMatrix m;
    m.format_ = format;
    m.rows_ = weight.shape[0];
    if (format.bits != 4 && format.bits != 8)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             name + ": " + std::to_string(format.bits) + "-bit codes are not supported");
    m.cols_ = weight.shape[1] * (32 / format.bits);
    m.checkFormat("tensor \"" + weight.name + "\"");
    const Tensor::Shape expected{m.rows_, m.cols_ / format.groupSize};
    for (const auto* side : {&scales, &biases}) {
        if (side->dtype != D::f16 && side->dtype != D::bf16 && side->dtype != D::f32)
            wrong("tensor \"" + side->name + "\": got " + SafetensorsFile::dtypeName(side->dtype) +
                  ", expected F16, BF16 or F32");
        if (side->shape != expected)
            wrong("tensor \"" + side->name + "\": got " + Tensor::describe(side->shape) + ", expected " +
                  Tensor::describe(expected) + " for " + std::to_string(format.bits) + "-bit groups of " +
                  std::to_string(format.groupSize));
    }
    m.setPath(supportedPaths().back());
    m.packed_ = weight.bytes;
    m.owner_ = std::move(owner);
    m.scales_.resize(Tensor::elementCount(expected));
    m.biases_.resize(m.scales_.size());
    SafetensorsFile::convert(scales, m.scales_.data());
    SafetensorsFile::convert(biases, m.biases_.data());
    return m;
}

QuantizedMatrix::QuantizedMatrix(Format format, std::int64_t rows, std::int64_t cols, std::vector<std::uint8_t> packed,
                                 std::vector<float> scales, std::vector<float> biases)
    : format_(format), rows_(rows), cols_(cols), scales_(std::move(scales)), biases_(std::move(biases)) {
    checkFormat("[quantized]");
    if (rows < 0 || packed.size() != std::size_t(rows) * bytesPerRow() ||
        scales_.size() != std::size_t(rows * groups()) || biases_.size() != scales_.size())
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[quantized] codes, scales and biases do not fit " + std::to_string(rows) + " × " +
                                 std::to_string(cols));
    owner_ = ByteSource::memory(std::move(packed), "quantized codes");
    packed_ = owner_->bytes();
    setPath(supportedPaths().back());
}

const std::vector<QuantizedMatrix::Path>& QuantizedMatrix::supportedPaths() {
    static const std::vector<Path> paths = [] {
        std::vector<Path> found{Path::portable};
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            // The AVX2 integer kernel runs no faster than the float one and rounds x, so it is not the
            // default.
            found.push_back(Path::integerAvx2);
            found.push_back(Path::avx2);
            if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
                found.push_back(Path::avx512);
                if (__builtin_cpu_supports("avx512vnni"))
                    found.push_back(Path::integerAvx512);
            }
        }
        return found;
    }();
    return paths;
}

void QuantizedMatrix::setPath(Path path) {
    const auto& paths = supportedPaths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[quantized] this processor cannot take the product by path " +
                                 std::to_string(int(path)));
    path_ = path;
    kernel_ = kernelFor(path, format_.bits);
    input_ = format_.bits != 8             ? Input::floats
             : path == Path::integerAvx512 ? Input::digits
             : path == Path::integerAvx2   ? Input::pairs
                                           : Input::floats;
}

std::size_t QuantizedMatrix::preparedBytes() const noexcept {
    return layoutOf(groups(), cols_, int(input_)).total;
}

bool QuantizedMatrix::readsPreparedLike(const QuantizedMatrix& other) const noexcept {
    return cols_ == other.cols_ && format_.groupSize == other.format_.groupSize && input_ == other.input_;
}

void QuantizedMatrix::prepare(const float* x, std::byte* prepared) const {
    const std::int64_t group = format_.groupSize;
    float* sums = reinterpret_cast<float*>(prepared);
    if (input_ == Input::floats) {
        for (std::int64_t g = 0; g < groups(); ++g) {
            float sum = 0;
            for (std::int64_t i = 0; i < group; ++i)
                sum += x[g * group + i];
            sums[g] = sum;
        }
        return;
    }
    const PreparedLayout layout = layoutOf(groups(), cols_, int(input_));
    float* xScales = reinterpret_cast<float*>(prepared + layout.scales);
    std::byte* planes = prepared + layout.planes;
    if (input_ == Input::digits)
        prepareDigitsAvx512(x, groups(), group, sums, xScales, reinterpret_cast<std::int8_t*>(planes),
                            layout.plane);
    else
        preparePairs(x, groups(), group, sums, xScales, reinterpret_cast<std::int16_t*>(planes),
                     layout.plane / 2);
    // The spare bytes past each plane's row are read against zero codes; they are cleared so that what is
    // read is always defined.
    const std::size_t used = std::size_t(cols_) * (input_ == Input::pairs ? 2 : 1);
    const int count = input_ == Input::pairs ? 2 : 3;
    for (int p = 0; p < count; ++p)
        std::memset(planes + std::size_t(p) * layout.plane + used, 0, layout.plane - used);
}

void QuantizedMatrix::multiplyRows(std::int64_t begin, std::int64_t end, const float* x,
                                   const std::byte* prepared, float* out) const {
    kernel_(*this, begin, end, x, prepared, out);
}

void QuantizedMatrix::multiplyRowsOfInputs(std::int64_t begin, std::int64_t end, std::int64_t inputs, const float* x,
                                           std::size_t ldX, const std::byte* prepared, std::size_t stride, float* out,
                                           std::size_t ldOut) const {
    if (path_ == Path::avx2 && inputs > 1) {
        (format_.bits == 8 ? manyInputsAvx2<8> : manyInputsAvx2<4>)(*this, begin, end, inputs, x, ldX, prepared,
                                                                    stride, out, ldOut);
        return;
    }
    for (std::int64_t i = 0; i < inputs; ++i)
        kernel_(*this, begin, end, x + std::size_t(i) * ldX, prepared + std::size_t(i) * stride,
                out + std::size_t(i) * ldOut);
}

void QuantizedMatrix::dequantizeRows(std::int64_t begin, std::int64_t end, float* out) const {
    const std::int64_t group = format_.groupSize;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        for (std::int64_t r = begin; r < end; ++r)
            widenRowAvx2(row(r), scales(r), biases(r), groups(), group, format_.bits,
                         out + std::size_t(r - begin) * std::size_t(cols_));
        return;
    }
    for (std::int64_t r = begin; r < end; ++r) {
        const std::uint8_t* q = row(r);
        const float* s = scales(r);
        const float* b = biases(r);
        float* o = out + std::size_t(r - begin) * std::size_t(cols_);
        for (std::int64_t c = 0; c < cols_; ++c) {
            const unsigned code = format_.bits == 8 ? q[c] : (q[c >> 1] >> ((c & 1) * 4)) & 0xFu;
            // Kept as a separate product and sum: this is what numpy computes, bit for bit.
            const float product = s[c / group] * float(code);
            o[c] = product + b[c / group];
        }
    }
}

bool QuantizedMatrix::multipliesManyRows() const noexcept {
    return input_ == Input::digits && format_.groupSize <= 512;
}

void QuantizedMatrix::multiplyManyRows(std::int64_t begin, std::int64_t end, std::int64_t m,
                                       const std::byte* prepared, std::size_t stride, float* out,
                                       std::int64_t ldOut) const {
    if (begin >= end || m <= 0)
        return;
    // Kept from call to call, like the widened tiles they replace: allocating them afresh costs page faults.
    thread_local std::vector<std::uint8_t> codes;
    thread_local std::vector<float> sides;
    const std::int64_t panels = (end - begin + panelRows - 1) / panelRows;
    const std::size_t codeBytes = std::size_t(panels * panelRows) * std::size_t(cols_);
    const std::size_t sideCount = std::size_t(panels * panelRows * groups());
    if (codes.size() < codeBytes)
        codes.resize(codeBytes);
    if (sides.size() < 2 * sideCount)
        sides.resize(2 * sideCount);
    packPanels(*this, begin, end, codes.data(), sides.data(), sides.data() + sideCount);
    manyRowsIntegerAvx512(*this, begin, end, m, prepared, stride, codes.data(), sides.data(),
                          sides.data() + sideCount, out, ldOut);
}

Tensor QuantizedMatrix::dequantized() const {
    Tensor result({rows_, cols_});
    dequantizeRows(0, rows_, result.data());
    return result;
}

} // namespace corvanel
