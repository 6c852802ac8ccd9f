#pragma once

#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/QuantizedMatrix.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstdint>
#include <optional>
#include <span>

namespace corvanel {

// One weight matrix [rows, cols] of the speech model's text side, as the repository stores it: quantized in
// the affine group form, or plain floating point. The embedding table is one too, read by rows.
class QwenProjection {
public:
    explicit QwenProjection(QuantizedMatrix quantized);
    explicit QwenProjection(Tensor dense); // [rows, cols]

    std::int64_t rows() const noexcept { return rows_; }
    std::int64_t cols() const noexcept { return cols_; }
    bool isQuantized() const noexcept { return quantized_.has_value(); }

    // x [..., cols] → [..., rows]
    Tensor apply(ThreadPool& pool, const Tensor& x) const;
    // x · projectionᵢ → *outputs[i] for each projection, as Linear::quantizedLinears: in one call of the pool
    // when all are quantized, with `after` run on the rows of each chunk; else one by one, with `after` run
    // once over all rows at the end.
    static void applyAll(ThreadPool& pool, const Tensor& x, std::span<const QwenProjection* const> projections,
                         std::span<Tensor* const> outputs, const Linear::RowsDone& after = {});
    // Rows `ids` → [ids.size(), cols]; throws InferenceError for an id outside the matrix.
    Tensor rowsOf(std::span<const std::int64_t> ids) const;

private:
    std::optional<QuantizedMatrix> quantized_;
    Tensor dense_;
    std::int64_t rows_ = 0;
    std::int64_t cols_ = 0;
};

} // namespace corvanel
