/*
 * Multiplies inputs by a weight matrix and looks up its rows, with the same interface for
 * quantized and dense storage. Each constructor fills one of the two stores and the sizes, and
 * from then on quantized_ having a value decides which kernel of Linear runs. applyAll takes
 * several matrices over one input and joins the work when all of them are quantized.
 */
#include "CorvanelKit/Speech/QwenProjection.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <algorithm>
#include <array>
#include <vector>

namespace corvanel {

// The sizes are read from quantized_ after the move into it, which works because quantized_ is
// declared before rows_ and cols_.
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

void QwenProjection::applyAll(ThreadPool& pool, const Tensor& x, std::span<const QwenProjection* const> projections,
                              std::span<Tensor* const> outputs, const Linear::RowsDone& after) {
    if (projections.size() != outputs.size())
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[projection] " + std::to_string(projections.size()) + " projections for " +
                                 std::to_string(outputs.size()) + " outputs");
    const bool quantized = std::all_of(projections.begin(), projections.end(),
                                       [](const QwenProjection* p) { return p->isQuantized(); });
    if (quantized) {
        // A layer hands over at most a few at once: those need no allocation.
        std::array<const QuantizedMatrix*, 4> few;
        // With 3 projections `many` stays empty and `weights` covers the first 3 slots of `few`;
        // with 5 it covers a vector of 5.
        std::vector<const QuantizedMatrix*> many(projections.size() > few.size() ? projections.size() : 0);
        const std::span weights = many.empty() ? std::span(few).first(projections.size()) : std::span(many);
        for (std::size_t i = 0; i < projections.size(); ++i)
            weights[i] = &*projections[i]->quantized_;
        Linear::quantizedLinears(pool, x, weights, outputs, after);
        return;
    }
    // Outputs may differ in rows: with 2048, 1024 and 1024, `after` runs once as after(0, 2048),
    // so it must expect a range past the end of the shorter outputs.
    std::int64_t longest = 0;
    for (std::size_t i = 0; i < projections.size(); ++i) {
        *outputs[i] = projections[i]->apply(pool, x);
        longest = std::max(longest, projections[i]->rows());
    }
    if (after && longest > 0 && x.size() > 0)
        after(0, longest);
}

Tensor QwenProjection::rowsOf(std::span<const std::int64_t> ids) const {
    if (quantized_)
        return Linear::embeddingRows(*quantized_, ids);
    Tensor out({std::int64_t(ids.size()), cols_});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Tested first because the copy below reads at ids[i] * cols_ unchecked: with 4 columns,
        // id 3 copies values 12 to 15. Ids may repeat, and the result keeps their order.
        if (ids[i] < 0 || ids[i] >= rows_)
            throw InferenceError(InferenceError::Code::invalidArgument,
                                 "[embedding] id " + std::to_string(ids[i]) + " is outside a table of " +
                                     std::to_string(rows_) + " rows");
        std::copy_n(dense_.data() + ids[i] * cols_, cols_, out.data() + std::int64_t(i) * cols_);
    }
    return out;
}

} // namespace corvanel
