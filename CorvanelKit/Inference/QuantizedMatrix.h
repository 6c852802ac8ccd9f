#pragma once

#include "CorvanelKit/Inference/ByteSource.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Inference/Tensor.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// A weight matrix [rows, cols] in the affine group form of the speech repositories: each run of `groupSize`
// columns of a row has its own scale and bias, w = scale × q + bias, and the codes q (`bits` wide) are packed
// into little-endian 32-bit words lowest bits first, so the packed words read as bytes hold the codes in
// column order. The codes stay where they were mapped; scales and biases are widened to float32 once.
class QuantizedMatrix {
public:
    struct Format {
        int bits = 8;
        int groupSize = 64;
        bool operator==(const Format&) const = default;
        // From a repository's config.json: "quantization", else "quantization_config", with "bits",
        // "group_size" and, when given, "mode" "affine". Throws InferenceError (damagedFile) when neither is
        // there or the values are unusable.
        static Format fromConfig(const nlohmann::json& config);
    };

    // Checks `<name>.weight` (U32 [rows, cols·bits/32]) against `<name>.scales` and `<name>.biases`
    // ([rows, cols/groupSize], F16, BF16 or F32). Throws InferenceError (wrongTensor) naming the tensor,
    // with what it got and what was expected. `owner` keeps the weight's bytes alive.
    static QuantizedMatrix from(const std::string& name, const SafetensorsFile::TensorInfo& weight,
                                const SafetensorsFile::TensorInfo& scales, const SafetensorsFile::TensorInfo& biases,
                                Format format, std::shared_ptr<const ByteSource> owner);
    // From codes held in memory: `packed` is rows × cols·bits/8 bytes, scales and biases rows × cols/groupSize.
    QuantizedMatrix(Format format, std::int64_t rows, std::int64_t cols, std::vector<std::uint8_t> packed,
                    std::vector<float> scales, std::vector<float> biases);

    std::int64_t rows() const noexcept { return rows_; }
    std::int64_t cols() const noexcept { return cols_; }
    const Format& format() const noexcept { return format_; }
    std::int64_t groups() const noexcept { return cols_ / format_.groupSize; }
    std::size_t bytesPerRow() const noexcept { return std::size_t(cols_) * std::size_t(format_.bits) / 8; }
    const std::uint8_t* row(std::int64_t r) const noexcept { return packed_.data() + std::size_t(r) * bytesPerRow(); }
    const float* scales(std::int64_t r) const noexcept { return scales_.data() + std::size_t(r * groups()); }
    const float* biases(std::int64_t r) const noexcept { return biases_.data() + std::size_t(r * groups()); }

    // Rows [begin, end) as float32 into `out` ((end − begin) × cols values), computed as scale × q + bias.
    void dequantizeRows(std::int64_t begin, std::int64_t end, float* out) const;
    Tensor dequantized() const;

    // The ways of taking the product below: plain loops, AVX2 with FMA, AVX-512. Each row is taken on its own,
    // so splitting rows over threads never changes a bit.
    enum class Path { portable, avx2, avx512 };
    // The paths this processor runs, plain first; the last is the one a matrix takes when it is made.
    static const std::vector<Path>& supportedPaths();
    Path path() const noexcept { return path_; }
    // Throws InferenceError (invalidArgument) for a path this processor or this code width does not have.
    void setPath(Path path);

    // out[i] = row (begin + i) · x for rows [begin, end), without widening the codes to float in memory: each
    // group adds scale × (q · x) + bias × Σx, so the sum of x over every group, `groupSums` (groups() values),
    // is taken once by the caller and shared by all rows. `x` holds cols() values.
    void multiplyRows(std::int64_t begin, std::int64_t end, const float* x, const float* groupSums,
                      float* out) const;

    using RowsKernel = void (*)(const QuantizedMatrix& matrix, std::int64_t begin, std::int64_t end, const float* x,
                                const float* groupSums, float* out);

private:
    QuantizedMatrix() = default;
    void checkFormat(const std::string& name) const;

    Format format_;
    std::int64_t rows_ = 0;
    std::int64_t cols_ = 0;
    std::span<const std::uint8_t> packed_;
    std::shared_ptr<const ByteSource> owner_;
    std::vector<float> scales_;
    std::vector<float> biases_;
    Path path_ = Path::portable;
    RowsKernel kernel_ = nullptr;
};

} // namespace corvanel
