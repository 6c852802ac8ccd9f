/*
 * Keeps a two-dimensional weight matrix as a list of parts, each a run of rows left in its stored
 * type, and turns rows into float32 on request. A matrix begins with one part, from a file tensor
 * or from values in memory, and stacking moves the parts of several matrices into one list.
 * widenRows walks that list and picks the converter by each part's type; widened is the same walk
 * over the whole matrix. Each part shares ownership of its bytes, so the raw pointers stay valid
 * however matrices are copied or stacked.
 */
#include "CorvanelKit/Inference/StoredMatrix.h"

#include "CorvanelKit/Inference/Float16.h"
#include "CorvanelKit/Inference/InferenceError.h"

#include <cstring>
#include <immintrin.h>

namespace corvanel {

namespace {

[[noreturn]] void invalidStoredMatrix(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

// Two bytes stands for float16 and bfloat16 alone: from() turns every other type away before it
// asks for the width.
std::size_t storedWidthOf(SafetensorsFile::DType type) { return type == SafetensorsFile::DType::f32 ? 4 : 2; }

// Compiled for AVX and F16C whatever the build's own flags are, so it may run only after
// storedHasF16c has said yes. 19 values take two rounds of eight and then three single
// conversions, and nothing past `count` is read or written.
__attribute__((target("avx,f16c"))) void widenHalvesF16c(const std::uint8_t* in, std::size_t count, float* out) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i))));
    for (; i < count; ++i) {
        std::uint16_t bits;
        std::memcpy(&bits, in + 2 * i, 2);
        out[i] = Float16::toFloat(bits);
    }
}

bool storedHasF16c() {
    // The processor is asked once; a function-local static is initialised safely even when several
    // threads arrive together.
    static const bool has = __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
    return has;
}

void widenHalves(const std::uint8_t* in, std::size_t count, float* out) {
    if (storedHasF16c()) {
        widenHalvesF16c(in, count, out);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t bits;
        // Copied rather than read through a cast pointer, since a file's bytes need not be aligned
        // for 16-bit reads.
        std::memcpy(&bits, in + 2 * i, 2);
        out[i] = Float16::toFloat(bits);
    }
}

void widenBrains(const std::uint8_t* in, std::size_t count, float* out) {
    // The upper half of each float32: a shift the compiler turns into vector code.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t bits;
        std::memcpy(&bits, in + 2 * i, 2);
        // The bits 0x3F80 become 0x3F800000, which is 1.0f; the low sixteen bits are zero, so no
        // rounding takes place.
        const std::uint32_t wide = std::uint32_t(bits) << 16;
        std::memcpy(out + i, &wide, 4);
    }
}

} // namespace

StoredMatrix StoredMatrix::from(const std::string& name, const SafetensorsFile::TensorInfo& info,
                                std::shared_ptr<const ByteSource> owner) {
    using D = SafetensorsFile::DType;
    Type type;
    switch (info.dtype) {
    case D::f32: type = Type::f32; break;
    case D::f16: type = Type::f16; break;
    case D::bf16: type = Type::bf16; break;
    default:
        throw InferenceError(InferenceError::Code::wrongTensor, "tensor \"" + name + "\": got " +
                                                                    SafetensorsFile::dtypeName(info.dtype) +
                                                                    ", expected a floating-point type");
    }
    if (info.shape.size() != 2)
        throw InferenceError(InferenceError::Code::wrongTensor,
                             "tensor \"" + name + "\": got " + Tensor::describe(info.shape) + ", expected [rows, cols]");
    StoredMatrix matrix;
    matrix.rows_ = info.shape[0];
    matrix.cols_ = info.shape[1];
    // widenRows finds its bytes from the shape alone, so the size must match here: [2, 3] in
    // float16 needs exactly 12 bytes.
    if (info.bytes.size() != std::size_t(matrix.rows_ * matrix.cols_) * storedWidthOf(info.dtype))
        throw InferenceError(InferenceError::Code::wrongTensor, "tensor \"" + name + "\" holds " +
                                                                    std::to_string(info.bytes.size()) +
                                                                    " bytes, expected its shape's");
    // The owner goes in twice, once to keep the bytes alive and once as the source that release()
    // calls on.
    matrix.parts_.push_back(Part{type, matrix.rows_, info.bytes.data(), owner, owner});
    return matrix;
}

StoredMatrix::StoredMatrix(Tensor values) {
    if (values.rank() != 2)
        invalidStoredMatrix("[stored matrix] values have shape " + Tensor::describe(values.shape()) + ", expected [rows, cols]");
    rows_ = values.dim(0);
    cols_ = values.dim(1);
    // The tensor moves to the heap before its data pointer is taken, so the pointer holds when the
    // matrix itself is copied or moved.
    auto held = std::make_shared<const Tensor>(std::move(values));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(held->data());
    parts_.push_back(Part{Type::f32, rows_, bytes, std::move(held), nullptr});
}

StoredMatrix StoredMatrix::stacked(std::vector<StoredMatrix> parts) {
    if (parts.empty())
        invalidStoredMatrix("[stored matrix] nothing to stack");
    StoredMatrix matrix;
    matrix.cols_ = parts.front().cols_;
    for (StoredMatrix& part : parts) {
        if (part.cols_ != matrix.cols_)
            invalidStoredMatrix("[stored matrix] cannot stack a matrix " + std::to_string(part.cols_) + " wide under one " +
                    std::to_string(matrix.cols_) + " wide");
        matrix.rows_ += part.rows_;
        for (Part& piece : part.parts_)
            matrix.parts_.push_back(std::move(piece));
    }
    return matrix;
}

const float* StoredMatrix::floats() const noexcept {
    // A matrix of no parts or of several gives null too, and its rows are then to be had through
    // widenRows.
    if (parts_.size() != 1 || parts_.front().type != Type::f32 ||
        reinterpret_cast<std::uintptr_t>(parts_.front().bytes) % alignof(float) != 0)
        return nullptr;
    return reinterpret_cast<const float*>(parts_.front().bytes);
}

void StoredMatrix::widenRows(std::int64_t begin, std::int64_t end, float* out) const {
    if (begin < 0 || end > rows_ || begin > end)
        invalidStoredMatrix("[stored matrix] rows [" + std::to_string(begin) + ", " + std::to_string(end) + ") of " +
                std::to_string(rows_));
    std::int64_t first = 0; // the first row of the part
    for (const Part& part : parts_) {
        // The overlap of the asked rows with this part. With parts of 3 and 4 rows, rows [2, 5)
        // take row 2 of the first part, then rows 0 and 1 of the second.
        const std::int64_t from = std::max(begin, first), to = std::min(end, first + part.rows);
        if (from < to) {
            const std::size_t count = std::size_t((to - from) * cols_);
            const std::size_t offset = std::size_t((from - first) * cols_);
            switch (part.type) {
            case Type::f32: std::memcpy(out, part.bytes + 4 * offset, 4 * count); break;
            case Type::f16: widenHalves(part.bytes + 2 * offset, count, out); break;
            case Type::bf16: widenBrains(part.bytes + 2 * offset, count, out); break;
            }
            out += count;
        }
        first += part.rows;
    }
}

void StoredMatrix::release() const {
    for (const Part& part : parts_)
        if (part.source)
            part.source->release({part.bytes, std::size_t(part.rows * cols_) * (part.type == Type::f32 ? 4 : 2)});
}

Tensor StoredMatrix::widened() const {
    Tensor out({rows_, cols_});
    widenRows(0, rows_, out.data());
    return out;
}

} // namespace corvanel
