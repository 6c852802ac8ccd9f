/*
 * Multiplies rows of a matrix of eight-bit codes with float input rows rounded to signed eight-bit
 * codes, and makes such matrices from float weights. prepare() turns an input row into a scale,
 * group sums and codes; multiply() packs the wanted matrix rows into panels and walks them tile by
 * tile, where a kernel sums in integers and finishes each group in floats. Both derive the row
 * layout from the column count and group size, so a row must be prepared with the matrix's own
 * values. Prepared rows suit every kernel, but panels do not, so each call packs them anew into
 * storage kept per thread. The chosen kernel and the on/off switch are atomics shared by the whole
 * process.
 */
#include "CorvanelKit/Inference/EightBitProducts.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cpuid.h>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <string>

namespace corvanel {

// Held apart by name: the library is built in batches of sources, where one file's helpers meet another's.
namespace eightBitKernels {

[[noreturn]] void invalidEightBit(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

// Rounds up to a multiple of 64: 0 stays 0, 1 and 64 give 64, 65 gives 128.
constexpr std::size_t roundedToLine(std::size_t bytes) { return (bytes + 63) / 64 * 64; }

// A prepared row: the row's scale, then Σx of each group, then Σx̂ of each group, then the codes, each part
// on its own 64-byte line.
struct PreparedRow {
    // Byte offsets from the start of the prepared row; the scale sits at offset 0 and so needs no
    // field. The parts fall on their own lines only if the buffer itself starts on one.
    std::size_t sums, codeSums, codes, total;
};

// The one place that fixes the layout: prepare() writes by it, multiply() reads by it and
// preparedBytes() reports its total. With 256 columns in groups of 64 there are 4 groups, so the
// sums start at 64, the code sums at 128, the codes at 192, and the total is 448.
PreparedRow preparedLayout(std::int64_t cols, std::int64_t group) {
    PreparedRow layout{};
    layout.sums = 64;
    layout.codeSums = layout.sums + roundedToLine(std::size_t(cols / group) * sizeof(float));
    layout.codes = layout.codeSums + roundedToLine(std::size_t(cols / group) * sizeof(std::int32_t));
    layout.total = layout.codes + roundedToLine(std::size_t(cols));
    return layout;
}

// A view into a prepared row. Only the scale is copied; the pointers hold as long as the prepared
// buffer does.
struct PreparedInput {
    float scale;
    const float* sums;
    const std::int32_t* codeSums;
    const std::int8_t* codes;
};

// The layout must be the one the row was written with, since nothing in the bytes tells where the
// parts begin.
PreparedInput preparedInputAt(const std::byte* prepared, const PreparedRow& layout) {
    PreparedInput in;
    std::memcpy(&in.scale, prepared, sizeof(float));
    in.sums = reinterpret_cast<const float*>(prepared + layout.sums);
    in.codeSums = reinterpret_cast<const std::int32_t*>(prepared + layout.codeSums);
    in.codes = reinterpret_cast<const std::int8_t*>(prepared + layout.codes);
    return in;
}

// Weight rows in panels of eight: for each step of four columns, 32 bytes holding each row's four codes, row
// after row (as q − 128 for the AVX2 kernel, as q for the others); for each group the eight rows' scales, their
// biases and whether the group is centred at 0 (see centredAt128). Rows past the end have zero codes, scales and
// biases.
constexpr std::int64_t rowsPerPanel = 8;
// Three input rows by two panels: six accumulators, the codes, their magnitudes and a broadcast of x fit in
// the sixteen vector registers (four input rows spill and run slower).
constexpr int inputsPerTile = 3;

// Storage that only grows, so the vectors may be longer than the present matrix needs. count,
// steps and groups describe the last packing, and every offset is worked out from them rather than
// from the vector sizes.
struct Panels {
    std::vector<std::uint8_t> codes;
    std::vector<float> scales, biases;
    std::vector<std::int32_t> atZero; // all ones where a group is centred at 0, else zero
    std::int64_t count = 0, steps = 0, groups = 0;

    // One panel takes 32 bytes for each step: eight rows of four codes.
    const std::uint8_t* codesOf(std::int64_t p) const { return codes.data() + std::size_t(p * steps * 32); }
    const float* scalesOf(std::int64_t p) const { return scales.data() + std::size_t(p * groups * rowsPerPanel); }
    const float* biasesOf(std::int64_t p) const { return biases.data() + std::size_t(p * groups * rowsPerPanel); }
    // Kept as whole 32-bit masks so that a kernel can AND them with its integer sums without a
    // branch.
    const std::int32_t* atZeroOf(std::int64_t p) const {
        return atZero.data() + std::size_t(p * groups * rowsPerPanel);
    }
};

// A group's q · x splits as (q − 128) · x + 128·Σx, and either part may take x rounded: the integer sum
// takes Σ (q − 128)·x̂ always, and the 128·Σx either exactly (the group is centred at 128, so the rounding of
// x meets only q − 128) or as 128·Σx̂ (centred at 0, so it meets q). Each group takes the centre whose codes
// lie closer to it in all: 128 for the usual spread of codes, 0 for codes that sit low (a constant group,
// whose codes are all 0, is then exact).
bool centredAt128(const std::uint8_t* q, std::int64_t group) {
    // Total distance of the codes from each centre. Codes 100 and 140 give 28 + 12 = 40 from 128
    // and 240 from 0, so 128 is taken.
    std::int64_t from128 = 0, from0 = 0;
    for (std::int64_t i = 0; i < group; ++i) {
        from128 += std::abs(int(q[i]) - 128);
        from0 += q[i];
    }
    // A tie goes to 0: codes that are all 64 lie equally far from both centres.
    return from128 < from0;
}

// Packs the matrix rows [begin, end) for one kind of kernel. `shifted` must agree with the kernel
// that reads the panels: the same bytes mean q − 128 to one kind and q to the other, and a
// mismatch would give wrong sums without any error.
void packPanelsOf(const QuantizedMatrix& m, std::int64_t begin, std::int64_t end, bool shifted, Panels& panels) {
    const std::int64_t groups = m.groups();
    // Rounds up, so that a last panel may be partly filled: 21 rows make 3 panels, the third with
    // 5 rows and 3 fillers.
    panels.count = (end - begin + rowsPerPanel - 1) / rowsPerPanel;
    panels.steps = m.cols() / 4;
    panels.groups = groups;
    const std::size_t sides = std::size_t(panels.count * groups * rowsPerPanel);
    // Grown but not shrunk, and not cleared: every place within the present count is written
    // below, fillers included, so codes from an earlier call cannot show through.
    if (panels.codes.size() < std::size_t(panels.count * panels.steps * 32))
        panels.codes.resize(std::size_t(panels.count * panels.steps * 32));
    // The three vectors are resized together, so the size of one speaks for all of them.
    if (panels.scales.size() < sides) {
        panels.scales.resize(sides);
        panels.biases.resize(sides);
        panels.atZero.resize(sides);
    }
    const std::uint32_t flip = shifted ? 0x80808080u : 0u; // q − 128 as a signed byte is q with its top bit flipped
    for (std::int64_t p = 0; p < panels.count; ++p) {
        std::uint8_t* out = panels.codes.data() + std::size_t(p * panels.steps * 32);
        float* scales = panels.scales.data() + std::size_t(p * groups * rowsPerPanel);
        float* biases = panels.biases.data() + std::size_t(p * groups * rowsPerPanel);
        std::int32_t* atZero = panels.atZero.data() + std::size_t(p * groups * rowsPerPanel);
        // j is the row's lane: its codes are bytes j·4 to j·4 + 3 of each step, and its scale,
        // bias and mask are entry j of each group's eight.
        for (std::int64_t j = 0; j < rowsPerPanel; ++j) {
            const std::int64_t r = begin + p * rowsPerPanel + j;
            // A kernel computes all eight lanes whatever is in them. Fillers keep those reads
            // within initialised memory, and storeTile leaves their results out.
            if (r >= end) {
                for (std::int64_t s = 0; s < panels.steps; ++s)
                    std::memset(out + s * 32 + j * 4, 0, 4);
                for (std::int64_t g = 0; g < groups; ++g) {
                    scales[g * rowsPerPanel + j] = biases[g * rowsPerPanel + j] = 0.0f;
                    atZero[g * rowsPerPanel + j] = 0;
                }
                continue;
            }
            const std::uint8_t* q = m.row(r);
            for (std::int64_t s = 0; s < panels.steps; ++s) {
                // Four codes move as one word, and the flip changes all four together: 0 becomes
                // 0x80, which is −128 as a signed byte, 128 becomes 0 and 255 becomes 127.
                std::uint32_t word;
                std::memcpy(&word, q + 4 * s, 4);
                word ^= flip;
                std::memcpy(out + s * 32 + j * 4, &word, 4);
            }
            const std::int64_t group = m.format().groupSize;
            for (std::int64_t g = 0; g < groups; ++g) {
                // Judged on the matrix's own codes, not the flipped ones, so the choice is the
                // same for every kernel.
                const bool at128 = centredAt128(q + g * group, group);
                const float scale = m.scales(r)[g];
                scales[g * rowsPerPanel + j] = scale;
                // Centred at 128, the bias carries the exact 128·scale·Σx.
                biases[g * rowsPerPanel + j] = at128 ? m.biases(r)[g] + 128.0f * scale : m.biases(r)[g];
                // −1 is all ones in two's complement, the mask the kernels expect.
                atZero[g * rowsPerPanel + j] = at128 ? 0 : -1;
            }
        }
    }
}

// What a tile reads: M input rows and NP panels, with where its results go.
template <int M, int NP> struct Tile {
    // Rows and panels are fixed by the template, so the kernels' inner loops have constant bounds
    // and can be unrolled in full.
    PreparedInput in[M];
    const std::uint8_t* codes[NP];
    const float* scales[NP];
    const float* biases[NP];
    const std::int32_t* atZero[NP];
    // stepsPerGroup counts steps of four columns: a group of 32 has 8, and group g covers steps
    // g·8 up to (g + 1)·8.
    std::int64_t groups, stepsPerGroup;
    float* out;
    // Distance in floats between the output rows of two neighbouring input rows.
    std::int64_t ldOut;
    std::int64_t present; // output columns to write, up to NP·8
};

// Stores the tile's eight-lane results, only the columns present.
template <int M, int NP> void storeTile(const Tile<M, NP>& t, const float (&totals)[M][NP][8]) {
    // Results replace what the output held, they are not added to it.
    for (int i = 0; i < M; ++i)
        for (int p = 0; p < NP; ++p) {
            // With 13 columns present, the first panel stores 8 and the second 5. Storing all
            // eight would run into the next output row or past the buffer.
            const std::int64_t n = std::min<std::int64_t>(8, t.present - p * 8);
            if (n > 0)
                std::memcpy(t.out + i * t.ldOut + p * 8, totals[i][p], std::size_t(n) * sizeof(float));
        }
}

// The plain kernel: the same integer sums Σ q·x̂ and float steps as the vector kernels, one lane at a time
// (its panels hold q as the VNNI kernels' do).
template <int M, int NP> void tilePortable(const Tile<M, NP>& t) {
    // Starts at zero and gathers one float contribution from each group, since scale and bias
    // change from group to group.
    float totals[M][NP][8] = {};
    for (std::int64_t g = 0; g < t.groups; ++g) {
        for (int p = 0; p < NP; ++p)
            for (int lane = 0; lane < 8; ++lane)
                for (int i = 0; i < M; ++i) {
                    // Each product is at most 255·127 in size, so a group of 64 stays within
                    // 2,072,640. That fits 32 bits easily and, being below 2^24, also turns into a
                    // float exactly.
                    std::int32_t sum = 0;
                    for (std::int64_t s = g * t.stepsPerGroup; s < (g + 1) * t.stepsPerGroup; ++s)
                        for (int c = 0; c < 4; ++c)
                            sum += std::int32_t(t.codes[p][s * 32 + lane * 4 + c]) *
                                   std::int32_t(t.in[i].codes[s * 4 + c]);
                    const std::size_t at = std::size_t(g * rowsPerPanel + lane);
                    // The complement of the mask picks the groups centred at 128 and takes 128·Σx̂
                    // off them. For one code q = 130 and x̂ = 10, the sum 1300 less 1280 leaves
                    // 20, which is (130 − 128)·10. A group centred at 0 keeps its sum of q·x̂.
                    sum -= ~t.atZero[p][at] & (128 * t.in[i].codeSums[g]);
                    // The integer sum is in units of the weight's scale times the input's scale,
                    // so one product brings it back to floats.
                    const float scale = t.scales[p][at] * t.in[i].scale;
                    // Fused steps in this order, integer part first and bias part second, round
                    // where the vector kernels round; splitting or swapping them could change the
                    // last bits.
                    const float total = std::fma(float(sum), scale, totals[i][p][lane]);
                    // The bias multiplies the exact sum of x, not the sum of its codes, so this
                    // part carries no rounding of x to eight bits.
                    totals[i][p][lane] = std::fma(t.biases[p][at], t.in[i].sums[g], total);
                }
    }
    storeTile(t, totals);
}

// The vector kernels share one body; each gives its step and what it does once to a register of codes. M·NP
// accumulators of 32-bit sums stay in registers through a group, the float totals in memory, touched once a
// group. At each group's end the sums are made Σ (q − 128)·x̂ plus, for a group atZero at 0, 128·Σx̂: `Shifted`
// kernels sum (q − 128)·x̂ and add that, the others sum q·x̂ and take 128·Σx̂ off a group atZero at 128.
#define CORVANEL_EIGHT_BIT_TILE(Name, Target, WeightsOnce, Step, Shifted)                                          \
    template <int M, int NP> __attribute__((target(Target))) void Name(const Tile<M, NP>& t) {                  \
        alignas(32) float totals[M][NP][8] = {};                                                               \
        const __m256i ones = _mm256_set1_epi16(1);                                                             \
        (void)ones;                                                                                            \
        for (std::int64_t g = 0; g < t.groups; ++g) {                                                          \
            __m256i sums[M][NP];                                                                               \
            _Pragma("GCC unroll 4") for (int i = 0; i < M; ++i)                                                \
                _Pragma("GCC unroll 4") for (int p = 0; p < NP; ++p) sums[i][p] = _mm256_setzero_si256();      \
            const std::int64_t first = g * t.stepsPerGroup, last = first + t.stepsPerGroup;                   \
            for (std::int64_t s = first; s < last; ++s) {                                                      \
                __m256i w[NP], once[NP];                                                                       \
                _Pragma("GCC unroll 4") for (int p = 0; p < NP; ++p) {                                         \
                    w[p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.codes[p] + s * 32));          \
                    once[p] = WeightsOnce(w[p]);                                                               \
                }                                                                                              \
                _Pragma("GCC unroll 4") for (int i = 0; i < M; ++i) {                                          \
                    std::int32_t four;                                                                         \
                    std::memcpy(&four, t.in[i].codes + s * 4, 4);                                              \
                    const __m256i x = _mm256_set1_epi32(four);                                                 \
                    _Pragma("GCC unroll 4") for (int p = 0; p < NP; ++p) sums[i][p] =                          \
                        Step(sums[i][p], once[p], w[p], x, ones);                                              \
                }                                                                                              \
            }                                                                                                  \
            _Pragma("GCC unroll 4") for (int p = 0; p < NP; ++p) {                                             \
                const __m256 scales = _mm256_loadu_ps(t.scales[p] + g * rowsPerPanel);                         \
                const __m256 biases = _mm256_loadu_ps(t.biases[p] + g * rowsPerPanel);                         \
                const __m256i atZero =                                                                        \
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.atZero[p] + g * rowsPerPanel));     \
                _Pragma("GCC unroll 4") for (int i = 0; i < M; ++i) {                                          \
                    const __m256i low = _mm256_set1_epi32(128 * t.in[i].codeSums[g]);                          \
                    const __m256i sum = Shifted ? _mm256_add_epi32(sums[i][p], _mm256_and_si256(atZero, low)) \
                                                : _mm256_sub_epi32(sums[i][p], _mm256_andnot_si256(atZero, low)); \
                    const __m256 scale = _mm256_mul_ps(scales, _mm256_set1_ps(t.in[i].scale));                 \
                    __m256 total = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), scale, _mm256_load_ps(totals[i][p])); \
                    total = _mm256_fmadd_ps(biases, _mm256_set1_ps(t.in[i].sums[g]), total);                   \
                    _mm256_store_ps(totals[i][p], total);                                                      \
                }                                                                                              \
            }                                                                                                  \
        }                                                                                                      \
        storeTile(t, totals);                                                                                  \
    }

// AVX2: |q − 128| unsigned against x̂ with the sign of q − 128, so a pair of products is at most 2·128·127 and
// vpmaddubsw's 16-bit sums never saturate; vpmaddwd widens them.
__attribute__((target("avx2"))) inline __m256i absolute(__m256i w) { return _mm256_abs_epi8(w); }
// The sign of w moves onto x, as vpmaddubsw wants one unsigned and one signed factor: w = −3 and x
// = 5 become 3 and −5, with the same product −15. Where w is 0 the product is 0 as well. x must
// not be −128, whose negation does not fit a signed byte; prepare() limits codes to ±127.
__attribute__((target("avx2"))) inline __m256i stepAvx2(__m256i sum, __m256i magnitudes, __m256i w, __m256i x,
                                                      __m256i ones) {
    const __m256i pairs = _mm256_maddubs_epi16(magnitudes, _mm256_sign_epi8(x, w));
    return _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, ones));
}
// The last argument says the panels hold q − 128, which multiply() arranges by packing shifted
// panels for this kernel alone.
CORVANEL_EIGHT_BIT_TILE(tileAvx2, "avx2,fma", absolute, stepAvx2, true)

// VNNI: q unsigned against x̂, four products summed into each 32-bit lane without saturation.
__attribute__((target("avx2"))) inline __m256i same(__m256i w) { return w; }
__attribute__((target("avx2,avxvnni"))) inline __m256i stepAvxVnni(__m256i sum, __m256i, __m256i w, __m256i x,
                                                                 __m256i) {
    // The order of factors matters: the instruction reads its second operand as unsigned bytes and
    // its third as signed ones, so codes from 128 to 255 keep their value only in the second
    // place.
    return _mm256_dpbusd_avx_epi32(sum, w, x);
}
// `same` does nothing, because this step takes the codes as they are and needs no magnitudes; the
// shared body still asks for both.
CORVANEL_EIGHT_BIT_TILE(tileAvxVnni, "avx2,fma,avxvnni", same, stepAvxVnni, false)

__attribute__((target("avx2,avx512f,avx512vl,avx512vnni"))) inline __m256i
stepAvx512Vnni(__m256i sum, __m256i, __m256i w, __m256i x, __m256i) {
    // The same sum as the AVX-VNNI step on the same 256-bit registers, but in the AVX-512
    // encoding, which needs the VL extension at this width.
    return _mm256_dpbusd_epi32(sum, w, x);
}
CORVANEL_EIGHT_BIT_TILE(tileAvx512Vnni, "avx2,fma,avx512f,avx512vl,avx512vnni", same, stepAvx512Vnni, false)

#undef CORVANEL_EIGHT_BIT_TILE

template <int M, int NP> void runTile(EightBitProducts::Kernel kernel, const Tile<M, NP>& t) {
    using K = EightBitProducts::Kernel;
    // The kernels are compiled for instructions the rest of the library does not assume, so this
    // choice at run time must name one the processor has. The portable case leaves the switch and
    // runs below it.
    switch (kernel) {
    case K::avx2: tileAvx2(t); return;
    case K::avxVnni: tileAvxVnni(t); return;
    case K::avx512Vnni: tileAvx512Vnni(t); return;
    case K::portable: break;
    }
    tilePortable(t);
}

// Gathers the pointers for M input rows and NP panels from `panel` on. `prepared` and `out`
// already point at the tile's first input row and first output column, while `panel` and `rows`
// still count from the start of the call.
template <int M, int NP>
void tileOf(EightBitProducts::Kernel kernel, const Panels& panels, std::int64_t panel, std::int64_t rows,
            const std::byte* prepared, std::size_t stride, const PreparedRow& layout, std::int64_t stepsPerGroup,
            float* out, std::int64_t ldOut) {
    Tile<M, NP> t;
    for (int i = 0; i < M; ++i)
        t.in[i] = preparedInputAt(prepared + std::size_t(i) * stride, layout);
    for (int p = 0; p < NP; ++p) {
        t.codes[p] = panels.codesOf(panel + p);
        t.scales[p] = panels.scalesOf(panel + p);
        t.biases[p] = panels.biasesOf(panel + p);
        t.atZero[p] = panels.atZeroOf(panel + p);
    }
    t.groups = panels.groups;
    t.stepsPerGroup = stepsPerGroup;
    t.out = out;
    t.ldOut = ldOut;
    // For 21 rows, the pair at panel 0 has 16 columns present and the single panel 2 has 21 − 16 =
    // 5.
    t.present = std::min<std::int64_t>(rows - panel * rowsPerPanel, NP * rowsPerPanel);
    runTile(kernel, t);
}

template <int M>
void panelsFor(EightBitProducts::Kernel kernel, const Panels& panels, std::int64_t rows, const std::byte* prepared,
               std::size_t stride, const PreparedRow& layout, std::int64_t stepsPerGroup, float* out,
               std::int64_t ldOut) {
    // Takes panels in pairs and an odd last one alone: 3 panels run as one tile of two and one
    // tile of one. Output column 0 is the first packed row, so panel p starts at column p·8.
    std::int64_t p = 0;
    for (; p + 2 <= panels.count; p += 2)
        tileOf<M, 2>(kernel, panels, p, rows, prepared, stride, layout, stepsPerGroup, out + p * rowsPerPanel, ldOut);
    if (p < panels.count)
        tileOf<M, 1>(kernel, panels, p, rows, prepared, stride, layout, stepsPerGroup, out + p * rowsPerPanel, ldOut);
}

// prepare() eight values at a time: the same largest |x|, scale, inverse and codes as the plain loops (the
// conversion rounds to nearest even as lrintf does), the group sums of x added in another order.
__attribute__((target("avx2,fma"))) void prepareAvx2(const float* x, std::int64_t cols, std::int64_t group,
                                                    const PreparedRow& layout, std::byte* prepared) {
    // Clearing the sign bit gives |x|.
    const __m256 signBit = _mm256_set1_ps(-0.0f), largestFinite = _mm256_set1_ps(std::numeric_limits<float>::max());
    __m256 largest = _mm256_setzero_ps();
    __m256 unbounded = _mm256_setzero_ps();
    for (std::int64_t i = 0; i < cols; i += 8) {
        const __m256 magnitude = _mm256_andnot_ps(signBit, _mm256_loadu_ps(x + i));
        // The comparison is "not less or equal, or unordered", so it marks infinity and NaN alike.
        // The marks are gathered apart from the maximum because a NaN there can be lost at the
        // next step.
        unbounded = _mm256_or_ps(unbounded, _mm256_cmp_ps(magnitude, largestFinite, _CMP_NLE_UQ));
        largest = _mm256_max_ps(largest, magnitude);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, largest);
    const float top = *std::max_element(lanes, lanes + 8);
    const bool finite = _mm256_movemask_ps(unbounded) == 0;
    // A NaN scale makes every result of this row NaN, whatever its codes are.
    const float scale = !finite ? std::numeric_limits<float>::quiet_NaN() : top / 127.0f;
    // A row of zeros gets inverse 0 instead of a division by zero; its scale and codes are then 0
    // too.
    const float inverse = finite && top > 0 ? 127.0f / top : 0.0f;
    std::memcpy(prepared, &scale, sizeof(float));
    auto* sums = reinterpret_cast<float*>(prepared + layout.sums);
    auto* codeSums = reinterpret_cast<std::int32_t*>(prepared + layout.codeSums);
    auto* codes = reinterpret_cast<std::int8_t*>(prepared + layout.codes);
    const __m256 times = _mm256_set1_ps(inverse);
    const __m256i low = _mm256_set1_epi32(-127), high = _mm256_set1_epi32(127);
    // The pack instructions work within each 128-bit half, which leaves values 0–3 in 32-bit
    // element 0 and values 4–7 in element 4. This order brings the two side by side into the low
    // eight bytes.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (std::int64_t g = 0; g < cols / group; ++g) {
        __m256 sum = _mm256_setzero_ps();
        __m256i codeSum = _mm256_setzero_si256();
        for (std::int64_t i = g * group; i < (g + 1) * group; i += 8) {
            const __m256 v = _mm256_loadu_ps(x + i);
            sum = _mm256_add_ps(sum, v);
            // Limiting to ±127 rather than −128 keeps the codes symmetric and lets the AVX2 kernel
            // negate them.
            const __m256i whole =
                _mm256_max_epi32(low, _mm256_min_epi32(high, _mm256_cvtps_epi32(_mm256_mul_ps(v, times))));
            codeSum = _mm256_add_epi32(codeSum, whole);
            const __m256i words = _mm256_packs_epi32(whole, whole);
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(words, words), order);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + i), _mm256_castsi256_si128(bytes));
        }
        _mm256_store_ps(lanes, sum);
        float total = 0;
        for (const float lane : lanes)
            total += lane;
        sums[g] = total;
        alignas(32) std::int32_t counts[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), codeSum);
        std::int32_t codeTotal = 0;
        for (const std::int32_t count : counts)
            codeTotal += count;
        // Summed from the rounded codes and not from x: the kernels use it to move an integer sum
        // between the two centres, which is exact only with the very codes they multiplied.
        codeSums[g] = codeTotal;
    }
    // Clears the rest of the last line, so every byte of the codes part is set: 72 columns leave
    // 56 bytes to fill.
    std::memset(codes + cols, 0, layout.total - layout.codes - std::size_t(cols));
}

bool hasAvxVnni() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Subleaf 1 of CPUID leaf 7 reports AVX-VNNI in bit 4 of EAX. The call returns 0 where the
    // leaf does not exist, which counts as no support.
    if (!__get_cpuid_count(7, 1, &a, &b, &c, &d))
        return false;
    return (a >> 4) & 1u;
}

// Starts with the last kernel in the supported list, so the order in which supportedKernels() adds
// them decides the default. A static inside a function is made at first use, which avoids
// depending on the order of static objects across sources.
std::atomic<EightBitProducts::Kernel>& chosenKernel() {
    static std::atomic<EightBitProducts::Kernel> kernel{EightBitProducts::supportedKernels().back()};
    return kernel;
}

std::atomic<bool>& eightBitSwitch() {
    // On by default only where some vector kernel exists; with the portable one alone the list has
    // size 1.
    static std::atomic<bool> on{EightBitProducts::supportedKernels().size() > 1};
    return on;
}

} // namespace eightBitKernels

const std::vector<EightBitProducts::Kernel>& EightBitProducts::supportedKernels() {
    using namespace eightBitKernels;
    // Worked out once and then shared; the language makes the first call safe across threads.
    static const std::vector<Kernel> kernels = [] {
        // The portable kernel is in every list, so back() has something to return. A size above 1
        // therefore means AVX2 and FMA are there, and prepare() and quantizeRows() rely on just
        // that.
        std::vector<Kernel> found{Kernel::portable};
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            found.push_back(Kernel::avx2);
            if (hasAvxVnni())
                found.push_back(Kernel::avxVnni);
            if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                __builtin_cpu_supports("avx512vnni"))
                found.push_back(Kernel::avx512Vnni);
        }
        return found;
    }();
    return kernels;
}

EightBitProducts::Kernel EightBitProducts::kernel() noexcept {
    using namespace eightBitKernels; return chosenKernel().load(std::memory_order_relaxed); }

// Takes effect for multiplications that begin afterwards. Rows prepared earlier stay valid, as
// their layout and codes do not depend on the kernel.
void EightBitProducts::setKernel(Kernel kernel) {
    using namespace eightBitKernels;
    const auto& kernels = supportedKernels();
    if (std::find(kernels.begin(), kernels.end(), kernel) == kernels.end())
        invalidEightBit("[eight-bit products] this processor has no kernel " + std::to_string(int(kernel)));
    // Relaxed order is enough, as no other data is published through this value.
    chosenKernel().store(kernel, std::memory_order_relaxed);
}

bool EightBitProducts::enabled() noexcept {
    using namespace eightBitKernels; return eightBitSwitch().load(std::memory_order_relaxed); }

void EightBitProducts::setEnabled(bool on) noexcept {
    using namespace eightBitKernels; eightBitSwitch().store(on, std::memory_order_relaxed); }

// Panels take four columns at a step, so a group must be a whole number of steps. The switch
// behind enabled() is not looked at here.
bool EightBitProducts::serves(const QuantizedMatrix& matrix) noexcept {
    using namespace eightBitKernels;
    return matrix.format().bits == 8 && matrix.format().groupSize % 4 == 0;
}

// The room one prepared row needs, and so the least stride between rows handed to multiply().
std::size_t EightBitProducts::preparedBytes(std::int64_t cols, std::int64_t group) noexcept {
    using namespace eightBitKernels;
    return preparedLayout(cols, group).total;
}

void EightBitProducts::prepare(const float* x, std::int64_t cols, std::int64_t group, std::byte* prepared) {
    using namespace eightBitKernels;
    const PreparedRow layout = preparedLayout(cols, group);
    // Goes by what the processor can do, not by the kernel chosen with setKernel().
    if (supportedKernels().size() > 1) {
        prepareAvx2(x, cols, group, layout, prepared);
        return;
    }
    float largest = 0;
    bool finite = true;
    for (std::int64_t i = 0; i < cols; ++i) {
        const float magnitude = std::fabs(x[i]);
        // A NaN fails this comparison as infinity does, and std::max below would pass over it, so
        // it has to be caught here.
        finite = finite && magnitude <= std::numeric_limits<float>::max();
        largest = std::max(largest, magnitude);
    }
    auto* sums = reinterpret_cast<float*>(prepared + layout.sums);
    for (std::int64_t g = 0; g < cols / group; ++g) {
        float sum = 0;
        for (std::int64_t i = 0; i < group; ++i)
            sum += x[g * group + i];
        sums[g] = sum;
    }
    // NaN or infinity in x: the row's scale carries it into every result as NaN, its codes are zero.
    const float scale = !finite ? std::numeric_limits<float>::quiet_NaN() : largest / 127.0f;
    // For x = {0.5, −1, 0.25, 0} the largest is 1 and the inverse 127, so the codes are 64 (63.5
    // rounds to even), −127, 32 and 0, with code sum −31. The scale 1/127 turns 64 back into about
    // 0.504.
    const float inverse = finite && largest > 0 ? 127.0f / largest : 0.0f;
    std::memcpy(prepared, &scale, sizeof(float));
    auto* codes = reinterpret_cast<std::int8_t*>(prepared + layout.codes);
    auto* codeSums = reinterpret_cast<std::int32_t*>(prepared + layout.codeSums);
    for (std::int64_t g = 0; g < cols / group; ++g) {
        std::int32_t sum = 0;
        for (std::int64_t i = g * group; i < (g + 1) * group; ++i) {
            codes[i] = std::int8_t(std::clamp(std::lrintf(x[i] * inverse), -127L, 127L));
            sum += codes[i];
        }
        codeSums[g] = sum;
    }
    std::memset(codes + cols, 0, layout.total - layout.codes - std::size_t(cols));
}

void EightBitProducts::multiply(const QuantizedMatrix& matrix, std::int64_t begin, std::int64_t end, std::int64_t m,
                                const std::byte* prepared, std::size_t stride, float* out, std::int64_t ldOut) {
    using namespace eightBitKernels;
    // The chosen kernel is read once for the whole call, so packing and tiles agree even if
    // another thread changes it meanwhile.
    multiply(kernel(), matrix, begin, end, m, prepared, stride, out, ldOut);
}

// Writes out[i·ldOut + (r − begin)] as the product of matrix row r with input row i, for r in
// [begin, end) and i in [0, m). The kernel must be one that supportedKernels() lists, as its
// instructions are run directly.
void EightBitProducts::multiply(Kernel kernel, const QuantizedMatrix& matrix, std::int64_t begin, std::int64_t end,
                                std::int64_t m, const std::byte* prepared, std::size_t stride, float* out,
                                std::int64_t ldOut) {
    using namespace eightBitKernels;
    // An empty range writes nothing, and returns before the matrix's format is looked at.
    if (begin >= end || m <= 0)
        return;
    if (!serves(matrix))
        invalidEightBit("[eight-bit products] the matrix has " + std::to_string(matrix.format().bits) + "-bit codes");
    // Kept from call to call: packing into fresh memory costs page faults.
    thread_local Panels panels;
    // Only the AVX2 kernel reads q − 128; the portable and both VNNI kernels read q.
    packPanelsOf(matrix, begin, end, kernel == Kernel::avx2, panels);
    const PreparedRow layout = preparedLayout(matrix.cols(), matrix.format().groupSize);
    const std::int64_t stepsPerGroup = matrix.format().groupSize / 4, rows = end - begin;
    std::int64_t i = 0;
    // Eight input rows run as tiles of 3, 3 and 2. All of them read the same panels, so packing is
    // paid for once however many inputs there are.
    for (; i + inputsPerTile <= m; i += inputsPerTile)
        panelsFor<inputsPerTile>(kernel, panels, rows, prepared + std::size_t(i) * stride, stride, layout,
                              stepsPerGroup, out + i * ldOut, ldOut);
    // The count comes in as a type, since the number of rows in a tile is a template argument and
    // must be known when compiling.
    const auto rest = [&](auto count) {
        panelsFor<decltype(count)::value>(kernel, panels, rows, prepared + std::size_t(i) * stride, stride, layout,
                                          stepsPerGroup, out + i * ldOut, ldOut);
    };
    // What is left is below inputsPerTile, so two cases cover it; a larger tile would need a case
    // for each further remainder.
    switch (m - i) {
    case 2: rest(std::integral_constant<int, 2>{}); break;
    case 1: rest(std::integral_constant<int, 1>{}); break;
    default: break;
    }
}

namespace eightBitKernels {

// quantizeRows eight values at a time, with the same extremes, scales and codes.
__attribute__((target("avx2"))) void quantizeRowsAvx2(const float* weights, std::int64_t rows, std::int64_t cols,
                                                      std::int64_t group, std::uint8_t* codes, float* scales,
                                                      float* biases) {
    // Codes lie row after row, cols to a row; scales and biases likewise, groups to a row.
    const std::int64_t groups = cols / group;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i top = _mm256_set1_epi32(255), bottom = _mm256_setzero_si256();
    alignas(32) float lanes[8];
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t g = 0; g < groups; ++g) {
            const float* w = weights + r * cols + g * group;
            // Starts from the group's first eight values, not from zero, so a group that lies
            // wholly above or below zero keeps its true extremes.
            __m256 least = _mm256_loadu_ps(w), most = least;
            for (std::int64_t i = 8; i < group; i += 8) {
                const __m256 v = _mm256_loadu_ps(w + i);
                least = _mm256_min_ps(least, v);
                most = _mm256_max_ps(most, v);
            }
            _mm256_store_ps(lanes, least);
            const float low = *std::min_element(lanes, lanes + 8);
            _mm256_store_ps(lanes, most);
            const float high = *std::max_element(lanes, lanes + 8);
            const float scale = (high - low) / 255.0f;
            const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
            scales[r * groups + g] = scale;
            biases[r * groups + g] = low;
            std::uint8_t* q = codes + r * cols + g * group;
            for (std::int64_t i = 0; i < group; i += 8) {
                const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(w + i), _mm256_set1_ps(low)),
                                               _mm256_set1_ps(inverse));
                // Rounding may land just outside the range at the group's ends, and the limits
                // hold it to 0–255.
                const __m256i whole = _mm256_max_epi32(bottom, _mm256_min_epi32(top, _mm256_cvtps_epi32(v)));
                const __m256i words = _mm256_packs_epi32(whole, whole);
                // The second pack must be the unsigned one: a signed pack would cap every code
                // above 127.
                const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(q + i), _mm256_castsi256_si128(bytes));
            }
        }
}

// Codes each group on its own, so that q·scale + bias gives back the weight to within about half a
// step. Writes rows·cols codes and one scale and bias for each group.
void quantizeRows(const float* weights, std::int64_t rows, std::int64_t cols, std::int64_t group, std::uint8_t* codes,
                  float* scales, float* biases) {
    if (EightBitProducts::supportedKernels().size() > 1) {
        quantizeRowsAvx2(weights, rows, cols, group, codes, scales, biases);
        return;
    }
    const std::int64_t groups = cols / group;
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t g = 0; g < groups; ++g) {
            const float* w = weights + r * cols + g * group;
            const auto [low, high] = std::minmax_element(w, w + group);
            // The range is cut into 255 steps: from −1 to 1.55 the scale is 0.01, weight 0 gets
            // code 100, and 100·0.01 − 1 is 0 again.
            const float scale = (*high - *low) / 255.0f;
            // A constant group has scale 0, so its codes are all 0 and its bias alone holds the
            // value. centredAt128 then picks 0, and the product is exactly bias·Σx.
            const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
            scales[r * groups + g] = scale;
            biases[r * groups + g] = *low;
            std::uint8_t* q = codes + r * cols + g * group;
            for (std::int64_t i = 0; i < group; ++i)
                q[i] = std::uint8_t(std::clamp(std::lrintf((w[i] - *low) * inverse), 0L, 255L));
        }
}

void checkGroups(std::int64_t cols, std::int64_t group) {
    // Groups must be whole registers of eight floats, as the AVX2 loop loads eight at a time and
    // would otherwise run into the next group. The test for a positive size comes first, so cols %
    // group does not divide by zero.
    if (group <= 0 || group % 8 != 0 || cols % group != 0)
        invalidEightBit("[eight-bit products] " + std::to_string(cols) + " columns do not split into groups of " +
                std::to_string(group));
}

} // namespace eightBitKernels

QuantizedMatrix EightBitProducts::quantize(const float* weights, std::int64_t rows, std::int64_t cols,
                                           std::int64_t group) {
    using namespace eightBitKernels;
    // Checked before anything is allocated or divided by the group size.
    checkGroups(cols, group);
    std::vector<std::uint8_t> codes(std::size_t(rows * cols));
    // biases takes its size from scales, so it has to be declared after it.
    std::vector<float> scales(std::size_t(rows * (cols / group))), biases(scales.size());
    quantizeRows(weights, rows, cols, group, codes.data(), scales.data(), biases.data());
    // The vectors are moved, so the codes are not copied a second time.
    return QuantizedMatrix({8, int(group)}, rows, cols, std::move(codes), std::move(scales), std::move(biases));
}

QuantizedMatrix EightBitProducts::quantize(ThreadPool& pool, const StoredMatrix& weights, std::int64_t group) {
    using namespace eightBitKernels;
    const std::int64_t rows = weights.rows(), cols = weights.cols(), groups = cols / group;
    checkGroups(cols, group);
    std::vector<std::uint8_t> codes(std::size_t(rows * cols));
    std::vector<float> scales(std::size_t(rows * groups)), biases(scales.size());
    constexpr std::size_t block = 64;
    // Rows are coded independently and each range writes only its own slices of the three vectors,
    // so the threads need no lock.
    pool.parallelFor(std::size_t(rows), block, [&](std::size_t begin, std::size_t end) {
        // One buffer for each range, reused by its blocks, so at most 64 rows at a time are held
        // as floats for it instead of the whole matrix.
        std::vector<float> widened(block * std::size_t(cols));
        for (std::size_t first = begin; first < end; first += block) {
            // The last block of a range may be short: [128, 300) is done as 64, 64 and 44 rows.
            const std::size_t last = std::min(end, first + block);
            weights.widenRows(std::int64_t(first), std::int64_t(last), widened.data());
            quantizeRows(widened.data(), std::int64_t(last - first), cols, group, codes.data() + first * std::size_t(cols),
                         scales.data() + first * std::size_t(groups), biases.data() + first * std::size_t(groups));
        }
    });
    return QuantizedMatrix({8, int(group)}, rows, cols, std::move(codes), std::move(scales), std::move(biases));
}

} // namespace corvanel
