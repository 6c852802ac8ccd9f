#include "CorvanelKit/Inference/QuantizedMatrix.h"

#include "CorvanelKit/Inference/InferenceError.h"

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
