#include "CorvanelKit/Inference/Linear.h"

#include "CorvanelKit/Inference/BlasProducts.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "Platform/System/SharedModule.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <vector>

namespace corvanel {

namespace {

[[noreturn]] void invalid(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

// Quantized rows are multiplied one block of output rows at a time; below this many input rows each output is
// a dot product over the codes, above it a tile of weight rows is widened to float32 once and handed to BLAS.
constexpr std::int64_t matvecRows = 8;
constexpr std::size_t rowBlock = 64;
constexpr std::size_t tileRows = 64;

// A pool thread's widened weight tile, kept from call to call: a fresh one each time costs more in page faults
// and zeroing than the product itself.
float* tileScratch(std::size_t count) {
    thread_local std::vector<float> scratch;
    if (scratch.size() < count)
        scratch.resize(count);
    return scratch.data();
}

using RowDot = float (*)(const std::uint8_t* q, const float* scales, const float* biases, const float* x,
                         const float* xSums, std::int64_t groups, std::int64_t group);

float rowDot8(const std::uint8_t* q, const float* scales, const float* biases, const float* x, const float* xSums,
              std::int64_t groups, std::int64_t group) {
    float total = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        float dot = 0;
        for (std::int64_t i = 0; i < group; ++i)
            dot += float(q[i]) * x[i];
        total += scales[g] * dot + biases[g] * xSums[g];
        q += group;
        x += group;
    }
    return total;
}

float rowDot4(const std::uint8_t* q, const float* scales, const float* biases, const float* x, const float* xSums,
              std::int64_t groups, std::int64_t group) {
    float total = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        float dot = 0;
        for (std::int64_t i = 0; i < group; i += 2) {
            const std::uint8_t byte = q[i / 2];
            dot += float(byte & 0xF) * x[i] + float(byte >> 4) * x[i + 1];
        }
        total += scales[g] * dot + biases[g] * xSums[g];
        q += group / 2;
        x += group;
    }
    return total;
}

__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 sum2 = _mm_add_ps(sum4, _mm_movehl_ps(sum4, sum4));
    return _mm_cvtss_f32(_mm_add_ss(sum2, _mm_movehdup_ps(sum2)));
}

__attribute__((target("avx2,fma"))) float rowDot8Avx2(const std::uint8_t* q, const float* scales, const float* biases,
                                                     const float* x, const float* xSums, std::int64_t groups,
                                                     std::int64_t group) {
    __m256 total = _mm256_setzero_ps();
    float biasTotal = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256 dot0 = _mm256_setzero_ps();
        __m256 dot1 = _mm256_setzero_ps();
        std::int64_t i = 0;
        for (; i + 16 <= group; i += 16) {
            const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            const __m256 c0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes));
            const __m256 c1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(codes, 8)));
            dot0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(x + i), dot0);
            dot1 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(x + i + 8), dot1);
        }
        for (; i < group; i += 8) {
            const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i));
            dot0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes)), _mm256_loadu_ps(x + i), dot0);
        }
        const __m256 dot = _mm256_add_ps(dot0, dot1);
        // The group's lanes are scaled but not summed: one horizontal sum serves the whole row.
        total = _mm256_fmadd_ps(dot, _mm256_set1_ps(scales[g]), total);
        biasTotal += biases[g] * xSums[g];
        q += group;
        x += group;
    }
    return horizontalSum(total) + biasTotal;
}

__attribute__((target("avx2,fma"))) float rowDot4Avx2(const std::uint8_t* q, const float* scales, const float* biases,
                                                     const float* x, const float* xSums, std::int64_t groups,
                                                     std::int64_t group) {
    const __m128i low = _mm_set1_epi8(0x0F);
    __m256 total = _mm256_setzero_ps();
    float biasTotal = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256 dot0 = _mm256_setzero_ps();
        __m256 dot1 = _mm256_setzero_ps();
        std::int64_t i = 0;
        for (; i + 16 <= group; i += 16) {
            // Eight bytes hold sixteen codes, the even column in the low nibble.
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i / 2));
            const __m128i lo = _mm_and_si128(bytes, low);
            const __m128i hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
            const __m128i codes = _mm_unpacklo_epi8(lo, hi);
            const __m256 c0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes));
            const __m256 c1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(codes, 8)));
            dot0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(x + i), dot0);
            dot1 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(x + i + 8), dot1);
        }
        for (; i < group; i += 8) {
            std::uint32_t word;
            std::memcpy(&word, q + i / 2, 4);
            const __m128i bytes = _mm_cvtsi32_si128(int(word));
            const __m128i codes = _mm_unpacklo_epi8(_mm_and_si128(bytes, low), _mm_and_si128(_mm_srli_epi16(bytes, 4), low));
            dot0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes)), _mm256_loadu_ps(x + i), dot0);
        }
        const __m256 dot = _mm256_add_ps(dot0, dot1);
        total = _mm256_fmadd_ps(dot, _mm256_set1_ps(scales[g]), total);
        biasTotal += biases[g] * xSums[g];
        q += group / 2;
        x += group;
    }
    return horizontalSum(total) + biasTotal;
}

// Sixteen codes to a register where the processor has AVX-512: a decoder step reads every weight once, and
// widening the codes is most of its work.
__attribute__((target("avx512f,avx512bw,avx2,fma"))) float rowDot8Avx512(const std::uint8_t* q, const float* scales,
                                                                        const float* biases, const float* x,
                                                                        const float* xSums, std::int64_t groups,
                                                                        std::int64_t group) {
    __m512 total = _mm512_setzero_ps();
    float biasTotal = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        __m512 dot0 = _mm512_setzero_ps();
        __m512 dot1 = _mm512_setzero_ps();
        std::int64_t i = 0;
        for (; i + 32 <= group; i += 32) {
            const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i));
            const __m512 c0 = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm256_castsi256_si128(codes)));
            const __m512 c1 = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm256_extracti128_si256(codes, 1)));
            dot0 = _mm512_fmadd_ps(c0, _mm512_loadu_ps(x + i), dot0);
            dot1 = _mm512_fmadd_ps(c1, _mm512_loadu_ps(x + i + 16), dot1);
        }
        for (; i + 16 <= group; i += 16) {
            const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            dot0 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(codes)), _mm512_loadu_ps(x + i), dot0);
        }
        if (i < group) {
            // Groups are a multiple of eight: the last eight fill the lower half of a register.
            const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i));
            dot1 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(codes)), _mm512_maskz_loadu_ps(0xFF, x + i),
                                   dot1);
        }
        total = _mm512_fmadd_ps(_mm512_add_ps(dot0, dot1), _mm512_set1_ps(scales[g]), total);
        biasTotal += biases[g] * xSums[g];
        q += group;
        x += group;
    }
    return _mm512_reduce_add_ps(total) + biasTotal;
}

RowDot rowDotFor(const QuantizedMatrix::Format& format) {
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (format.bits == 8)
        return avx512 ? rowDot8Avx512 : avx2 ? rowDot8Avx2 : rowDot8;
    return avx2 ? rowDot4Avx2 : rowDot4;
}

std::int64_t innerSize(const Tensor& x, const char* op) {
    if (x.rank() < 1)
        invalid(std::string("[") + op + "] input has no axes");
    return x.dim(-1);
}

Tensor::Shape withLast(Tensor::Shape shape, std::int64_t last) {
    shape.back() = last;
    return shape;
}

void addBias(Tensor& y, const Tensor* bias, std::int64_t n, const char* op) {
    if (!bias)
        return;
    if (bias->size() != std::size_t(n))
        invalid(std::string("[") + op + "] bias has shape " + Tensor::describe(bias->shape()) + ", expected [" +
                std::to_string(n) + "]");
    float* out = y.data();
    for (std::size_t r = 0; r < y.size() / std::size_t(n); ++r)
        for (std::int64_t j = 0; j < n; ++j)
            out[r * std::size_t(n) + std::size_t(j)] += (*bias)[std::size_t(j)];
}

} // namespace

platform::MatrixProducts& blasProducts() {
    try {
        return platform::MatrixProducts::shared();
    } catch (const platform::SharedModuleUnavailable& error) {
        throw InferenceError(InferenceError::Code::backendFailure,
                             std::string("OpenBLAS could not be loaded: ") + error.what());
    }
}

void Linear::gemm(ThreadPool& pool, std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                  const float* b, std::int64_t ldb, bool transposeB, float* c, std::int64_t ldc) {
    if (m < 0 || n < 0 || k < 0)
        invalid("[gemm] sizes " + std::to_string(m) + " × " + std::to_string(n) + " × " + std::to_string(k) +
                " are negative");
    // BLAS reports a bad leading dimension by printing and returning, which would leave C as it was.
    const auto checkLeading = [](const char* name, std::int64_t given, std::int64_t least) {
        if (given < std::max<std::int64_t>(least, 1))
            invalid(std::string("[gemm] ") + name + " is " + std::to_string(given) + ", expected at least " +
                    std::to_string(std::max<std::int64_t>(least, 1)));
    };
    checkLeading("lda", lda, k);
    checkLeading("ldb", ldb, transposeB ? k : n);
    checkLeading("ldc", ldc, n);
    if (m == 0 || n == 0)
        return;
    if (k == 0) {
        for (std::int64_t i = 0; i < m; ++i)
            std::fill(c + i * ldc, c + i * ldc + n, 0.0f);
        return;
    }
    platform::MatrixProducts& products = blasProducts();
    if (m >= n) {
        pool.parallelFor(std::size_t(m), 64, [&](std::size_t begin, std::size_t end) {
            products.multiply(std::int64_t(end - begin), n, k, a + begin * lda, lda, b, ldb, transposeB,
                              c + begin * ldc, ldc);
        });
    } else {
        pool.parallelFor(std::size_t(n), 128, [&](std::size_t begin, std::size_t end) {
            const float* bBlock = transposeB ? b + begin * ldb : b + begin;
            products.multiply(m, std::int64_t(end - begin), k, a, lda, bBlock, ldb, transposeB, c + begin,
                              ldc);
        });
    }
}

Tensor Linear::matmul(ThreadPool& pool, const Tensor& a, const Tensor& b) {
    if (a.rank() != 2 || b.rank() != 2 || a.dim(1) != b.dim(0))
        invalid("[matmul] cannot multiply " + Tensor::describe(a.shape()) + " by " + Tensor::describe(b.shape()));
    const std::int64_t m = a.dim(0), k = a.dim(1), n = b.dim(1);
    Tensor c({m, n});
    gemm(pool, m, n, k, a.data(), k, b.data(), n, false, c.data(), n);
    return c;
}

Tensor Linear::linear(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias) {
    const std::int64_t k = innerSize(x, "linear");
    if (weight.rank() != 2 || weight.dim(1) != k)
        invalid("[linear] weight has shape " + Tensor::describe(weight.shape()) + ", expected [N, " +
                std::to_string(k) + "] for input " + Tensor::describe(x.shape()));
    const std::int64_t n = weight.dim(0);
    const std::int64_t m = k == 0 ? std::int64_t(x.size()) : std::int64_t(x.size()) / k;
    Tensor y(withLast(x.shape(), n));
    gemm(pool, m, n, k, x.data(), k, weight.data(), k, true, y.data(), n);
    addBias(y, bias, n, "linear");
    return y;
}

Tensor Linear::quantizedLinear(ThreadPool& pool, const Tensor& x, const QuantizedMatrix& weight, const Tensor* bias) {
    const std::int64_t k = innerSize(x, "quantizedLinear");
    if (weight.cols() != k)
        invalid("[quantizedLinear] weight is " + std::to_string(weight.rows()) + " × " + std::to_string(weight.cols()) +
                ", expected N × " + std::to_string(k) + " for input " + Tensor::describe(x.shape()));
    const std::int64_t n = weight.rows();
    const std::int64_t m = k == 0 ? 0 : std::int64_t(x.size()) / k;
    Tensor y(withLast(x.shape(), n));
    if (m == 0 || n == 0) {
        addBias(y, bias, n, "quantizedLinear");
        return y;
    }
    if (m < matvecRows) {
        const std::int64_t group = weight.format().groupSize;
        const std::int64_t groups = weight.groups();
        std::vector<float> sums(std::size_t(m * groups));
        for (std::int64_t r = 0; r < m; ++r)
            for (std::int64_t g = 0; g < groups; ++g) {
                float s = 0;
                for (std::int64_t i = 0; i < group; ++i)
                    s += x[std::size_t(r * k + g * group + i)];
                sums[std::size_t(r * groups + g)] = s;
            }
        const RowDot dot = rowDotFor(weight.format());
        pool.parallelFor(std::size_t(n), rowBlock, [&](std::size_t begin, std::size_t end) {
            for (std::size_t j = begin; j < end; ++j)
                for (std::int64_t r = 0; r < m; ++r)
                    y[std::size_t(r * n) + j] = dot(weight.row(std::int64_t(j)), weight.scales(std::int64_t(j)),
                                                    weight.biases(std::int64_t(j)), x.data() + r * k,
                                                    sums.data() + r * groups, groups, group);
        });
    } else {
        platform::MatrixProducts& products = blasProducts();
        pool.parallelFor(std::size_t(n), tileRows, [&](std::size_t begin, std::size_t end) {
            float* tile = tileScratch((end - begin) * std::size_t(k));
            weight.dequantizeRows(std::int64_t(begin), std::int64_t(end), tile);
            products.multiply(m, std::int64_t(end - begin), k, x.data(), k, tile, k, true, y.data() + begin,
                              n);
        });
    }
    addBias(y, bias, n, "quantizedLinear");
    return y;
}

Tensor Linear::embeddingRows(const QuantizedMatrix& table, std::span<const std::int64_t> ids) {
    Tensor out({std::int64_t(ids.size()), table.cols()});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] < 0 || ids[i] >= table.rows())
            invalid("[embedding] token " + std::to_string(ids[i]) + " is outside the table of " +
                    std::to_string(table.rows()) + " rows");
        table.dequantizeRows(ids[i], ids[i] + 1, out.data() + i * std::size_t(table.cols()));
    }
    return out;
}

} // namespace corvanel
