#pragma once

#include "CorvanelKit/Inference/ByteSource.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Inference/Tensor.h"

#include <cstddef>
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

    // The ways of taking the product below. The float paths (plain loops, AVX2 with FMA, AVX-512) widen each
    // code to float and multiply it by x. The integer paths take x as integers, quantized once per input row
    // and group to 21 bits with a scale of its own (the group's largest |x| is 2^20), and multiply-accumulate
    // them with the codes in 32-bit integers: `vpmaddwd` on AVX2, `vpdpbusd` on AVX-512 VNNI (x as three
    // signed 7-bit digits, summed Horner-wise). That adds an error of about 2^-21 of each group's largest |x|
    // to x. The integer paths take 8-bit codes; a 4-bit matrix on one runs the float kernel of its width. The
    // AVX2 integer kernel is no faster than the AVX2 float one, so it is never the default.
    // Each row is taken on its own, so splitting rows over threads never changes a bit.
    // The AVX-512 integer path also has a kernel for many input rows at once (multiplyManyRows), with x in
    // the same form and so the same added error; the float paths leave such products to BLAS.
    enum class Path { portable, integerAvx2, avx2, avx512, integerAvx512 };
    // The paths this processor runs, plain first; the last is the one a matrix takes when it is made.
    static const std::vector<Path>& supportedPaths();
    Path path() const noexcept { return path_; }
    // Throws InferenceError (invalidArgument) for a path this processor does not have.
    void setPath(Path path);

    // An input row in the form this matrix's kernel reads it: the sum of x over every group (shared by all
    // rows: each group adds scale × (q · x) + bias × Σx) and, on an integer path, x as integers with their
    // scales. prepare() makes it into a caller's buffer of preparedBytes() bytes, aligned to 64; a matrix
    // that readsPreparedLike() this one reads the same buffer.
    std::size_t preparedBytes() const noexcept;
    void prepare(const float* x, std::byte* prepared) const;
    bool readsPreparedLike(const QuantizedMatrix& other) const noexcept;

    // out[i] = row (begin + i) · x for rows [begin, end), without widening the codes to float in memory.
    // `x` holds cols() values and `prepared` what prepare() made of them.
    void multiplyRows(std::int64_t begin, std::int64_t end, const float* x, const std::byte* prepared,
                      float* out) const;

    // multiplyRows() for `inputs` input rows at once (xᵢ at x + i·ldX, its preparation `stride` bytes after the
    // last): out[i·ldOut + r − begin] = row r · xᵢ, each bit for bit what multiplyRows() gives for xᵢ alone.
    // The float AVX2 kernel widens each code once for up to eight inputs; the other paths take them one by one.
    void multiplyRowsOfInputs(std::int64_t begin, std::int64_t end, std::int64_t inputs, const float* x,
                              std::size_t ldX, const std::byte* prepared, std::size_t stride, float* out,
                              std::size_t ldOut) const;

    // Whether multiplyManyRows() serves this matrix: on the AVX-512 integer path, for 8-bit codes in groups
    // of at most 512 (so that a group's sums of digit products stay within 32 bits once combined).
    bool multipliesManyRows() const noexcept;
    // out[i·ldOut + r − begin] = row r · xᵢ for rows [begin, end) and the m input rows xᵢ, each as prepare()
    // made it, `stride` bytes apart. The rows' codes are regrouped once a call so that one vpdpbusd takes
    // four columns of sixteen rows, then multiplied by two input rows at a time; each output is summed by
    // one thread in an order fixed by the shapes. Only where multipliesManyRows().
    void multiplyManyRows(std::int64_t begin, std::int64_t end, std::int64_t m, const std::byte* prepared,
                          std::size_t stride, float* out, std::int64_t ldOut) const;

    using RowsKernel = void (*)(const QuantizedMatrix& matrix, std::int64_t begin, std::int64_t end,
                                const float* x, const std::byte* prepared, float* out);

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
    enum class Input { floats, pairs, digits } input_ = Input::floats; // what prepare() makes for kernel_
};

} // namespace corvanel
