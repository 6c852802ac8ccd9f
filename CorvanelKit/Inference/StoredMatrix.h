#pragma once

#include "CorvanelKit/Inference/ByteSource.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Inference/Tensor.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// A float weight matrix [rows, cols] read where its file keeps it, in the type the file stores (float32,
// float16 or bfloat16), and widened to float32 a tile of rows at a time by the products that read it. The
// audio encoders' weights, widened once at load, would take twice their file's size in memory of their own
// beside the mapped file. Several matrices of one width may stand one under the other as a single matrix, so
// that one product takes them all without their rows being copied together.
class StoredMatrix {
public:
    // The matrix `name` in `info`'s bytes, which `owner` keeps alive. Throws InferenceError (wrongTensor)
    // for a type that is not floating point or a shape that is not [rows, cols].
    static StoredMatrix from(const std::string& name, const SafetensorsFile::TensorInfo& info,
                             std::shared_ptr<const ByteSource> owner);
    StoredMatrix() = default; // 0 × 0
    // Values held in memory, read in place. Throws InferenceError (invalidArgument) unless `values` is 2-D.
    explicit StoredMatrix(Tensor values);
    // `parts` one under the other, the first's rows first. Throws InferenceError (invalidArgument) when their
    // widths differ or there are none.
    static StoredMatrix stacked(std::vector<StoredMatrix> parts);

    std::int64_t rows() const noexcept { return rows_; }
    std::int64_t cols() const noexcept { return cols_; }
    // The float32 rows read in place, when the whole matrix is one run of aligned float32 values; else null.
    const float* floats() const noexcept;

    // Rows [begin, end) as float32 into `out` ((end − begin) × cols values), exactly as each stored value
    // widens.
    void widenRows(std::int64_t begin, std::int64_t end, float* out) const;
    Tensor widened() const;
    // Gives back the memory of the rows that a mapped file holds (see ByteSource::release), for a matrix that
    // another form has taken the place of; its values stay readable.
    void release() const;

private:
    enum class Type { f32, f16, bf16 };
    struct Part {
        Type type;
        std::int64_t rows;
        const std::uint8_t* bytes;
        std::shared_ptr<const void> owner;
        std::shared_ptr<const ByteSource> source; // where the bytes were read from a file, else null
    };

    std::vector<Part> parts_;
    std::int64_t rows_ = 0;
    std::int64_t cols_ = 0;
};

} // namespace corvanel
