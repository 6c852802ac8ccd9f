#pragma once

#include "CorvanelKit/Inference/QuantizedMatrix.h"
#include "CorvanelKit/Inference/StoredMatrix.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstdint>
#include <functional>
#include <span>

namespace corvanel {

// Matrix products: float32 through BLAS; quantized weights with a few input rows (a decoder step) through the
// matrix's own kernel over the codes in place, with more rows in tiles of weight rows: 8-bit codes through the
// eight-bit products while they are on (x rounded to 8 bits a row: see EightBitProducts), else through the
// matrix's kernel for many rows where its path has one (8-bit codes on AVX-512 VNNI, with x rounded as that
// path's few-row kernel rounds it: see QuantizedMatrix::Path), else widened to float32 once and handed to
// BLAS; and rows of a quantized embedding table.
// Work is split over the pool in chunks fixed by the shapes, so the thread count never changes a result.
struct Linear {
    // a [M, K] × b [K, N] → [M, N].
    static Tensor matmul(ThreadPool& pool, const Tensor& a, const Tensor& b);
    // x [..., K] · weightᵀ (+ bias), weight [N, K], bias [N] → [..., N].
    static Tensor linear(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias = nullptr);
    // The same with a weight read where its file keeps it: each block of the product widens its tile of
    // weight rows to float32 on its own thread (a thread that takes the next block of the same tile keeps it)
    // and hands it to BLAS, so no widened copy of the whole weight is ever made. A weight that is float32 in
    // place goes to BLAS as it is.
    static Tensor linear(ThreadPool& pool, const Tensor& x, const StoredMatrix& weight, const Tensor* bias = nullptr);
    // The same with a quantized weight [N, K].
    static Tensor quantizedLinear(ThreadPool& pool, const Tensor& x, const QuantizedMatrix& weight,
                                  const Tensor* bias = nullptr);
    // Runs after rows [begin, end) of a weight (output columns [begin, end) for every input row) are written.
    using RowsDone = std::function<void(std::int64_t begin, std::int64_t end)>;
    // x [..., K] · weightᵢᵀ → *outputs[i] [..., Nᵢ] for several quantized weights [Nᵢ, K] in one call of the
    // pool: a decoder step takes many small products of one input, and each call costs a wake-up of every
    // thread. Chunk b holds rows [T·b, T·b + T) of every weight that has them (T is 64, or 128 for 9 or more
    // input rows of at most 1024 values); `after`, when given, runs on the same thread once they are written
    // (their range cut to the longest weight), so an elementwise step over them needs no call of its own.
    // Values are those of quantizedLinear on each weight alone.
    static void quantizedLinears(ThreadPool& pool, const Tensor& x, std::span<const QuantizedMatrix* const> weights,
                                 std::span<Tensor* const> outputs, const RowsDone& after = {});
    // Rows `ids` of a quantized table [vocabulary, width] → [ids.size(), width]. Throws InferenceError for an
    // id outside the table.
    static Tensor embeddingRows(const QuantizedMatrix& table, std::span<const std::int64_t> ids);

    // C [M, N] (leading dimension ldc) = A [M, K] (lda) × B, where B is [K, N] (ldb), or [N, K] when
    // `transposeB`; all row-major.
    static void gemm(ThreadPool& pool, std::int64_t m, std::int64_t n, std::int64_t k, const float* a,
                     std::int64_t lda, const float* b, std::int64_t ldb, bool transposeB, float* c, std::int64_t ldc);
};

} // namespace corvanel
