#include "CorvanelKit/Inference/QuantizedMatrix.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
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

template <int Bits>
__attribute__((target("avx2,fma"))) float rowAvx2(const std::uint8_t* q, const float* scales, const float* biases,
                                                 const float* x, const float* xSums, std::int64_t groups,
                                                 std::int64_t group) {
    __m256 total = _mm256_setzero_ps();
    float biasTotal = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256 dot0 = _mm256_setzero_ps(), dot1 = _mm256_setzero_ps();
        std::int64_t i = 0;
        for (; i + 16 <= group; i += 16) {
            const __m128i codes = sixteenCodes<Bits>(q, i);
            const __m256 c0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes));
            const __m256 c1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(codes, 8)));
            dot0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(x + i), dot0);
            dot1 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(x + i + 8), dot1);
        }
        for (; i < group; i += 8)
            dot0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eightCodes<Bits>(q, i))),
                                   _mm256_loadu_ps(x + i), dot0);
        total = _mm256_fmadd_ps(_mm256_add_ps(dot0, dot1), _mm256_set1_ps(scales[g]), total);
        biasTotal += biases[g] * xSums[g];
        q += group * Bits / 8;
        x += group;
    }
    return horizontalSum(total) + biasTotal;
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

using RowKernel = float (*)(const std::uint8_t* q, const float* scales, const float* biases, const float* x,
                            const float* xSums, std::int64_t groups, std::int64_t group);

template <RowKernel Row>
void rowsBy(const QuantizedMatrix& m, std::int64_t begin, std::int64_t end, const float* x, const float* xSums,
            float* out) {
    for (std::int64_t r = begin; r < end; ++r)
        out[r - begin] = Row(m.row(r), m.scales(r), m.biases(r), x, xSums, m.groups(), m.format().groupSize);
}

QuantizedMatrix::RowsKernel kernelFor(QuantizedMatrix::Path path, int bits) {
    using P = QuantizedMatrix::Path;
    switch (path) {
    case P::avx512:
        return bits == 8 ? rowsBy<rowAvx512<8>> : rowsBy<rowAvx512<4>>;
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
            found.push_back(Path::avx2);
            if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
                found.push_back(Path::avx512);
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
}

void QuantizedMatrix::multiplyRows(std::int64_t begin, std::int64_t end, const float* x, const float* groupSums,
                                   float* out) const {
    kernel_(*this, begin, end, x, groupSums, out);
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

Tensor QuantizedMatrix::dequantized() const {
    Tensor result({rows_, cols_});
    dequantizeRows(0, rows_, result.data());
    return result;
}

} // namespace corvanel
