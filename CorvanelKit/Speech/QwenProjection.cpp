#include "CorvanelKit/Speech/QwenProjection.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <algorithm>

namespace corvanel {

QwenProjection::QwenProjection(QuantizedMatrix quantized)
    : quantized_(std::move(quantized)), rows_(quantized_->rows()), cols_(quantized_->cols()) {}

QwenProjection::QwenProjection(Tensor dense) : dense_(std::move(dense)) {
    if (dense_.rank() != 2)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "a projection needs a matrix, got " + Tensor::describe(dense_.shape()));
    rows_ = dense_.dim(0);
    cols_ = dense_.dim(1);
}

Tensor QwenProjection::apply(ThreadPool& pool, const Tensor& x) const {
    return quantized_ ? Linear::quantizedLinear(pool, x, *quantized_) : Linear::linear(pool, x, dense_);
}

Tensor QwenProjection::rowsOf(std::span<const std::int64_t> ids) const {
    if (quantized_)
        return Linear::embeddingRows(*quantized_, ids);
    Tensor out({std::int64_t(ids.size()), cols_});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] < 0 || ids[i] >= rows_)
            throw InferenceError(InferenceError::Code::invalidArgument,
                                 "[embedding] id " + std::to_string(ids[i]) + " is outside a table of " +
                                     std::to_string(rows_) + " rows");
        std::copy_n(dense_.data() + ids[i] * cols_, cols_, out.data() + std::int64_t(i) * cols_);
    }
    return out;
}

} // namespace corvanel
