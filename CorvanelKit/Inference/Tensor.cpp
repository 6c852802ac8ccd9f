/*
 * Implements the shape arithmetic behind a dense float array and keeps one rule: the number of
 * values equals the product of the dimensions. Both constructors and reshaped go through
 * elementCount, which rejects negative dimensions and products too large to store. Failures throw
 * InferenceError with the shape written out by describe.
 */
#include "CorvanelKit/Inference/Tensor.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <limits>

namespace corvanel {

std::size_t Tensor::elementCount(const Shape& shape) {
    // An empty shape therefore counts one element, a scalar.
    std::size_t count = 1;
    for (std::int64_t d : shape) {
        if (d < 0)
            throw InferenceError(InferenceError::Code::invalidArgument,
                                 "[tensor] negative dimension in shape " + describe(shape));
        // Dividing the limit instead of multiplying the count keeps the test itself from
        // overflowing, and sizeof(float) makes the size in bytes fit too. A zero dimension skips
        // the division.
        if (d != 0 && count > std::numeric_limits<std::size_t>::max() / sizeof(float) / std::size_t(d))
            throw InferenceError(InferenceError::Code::invalidArgument,
                                 "[tensor] shape " + describe(shape) + " has too many elements");
        count *= std::size_t(d);
    }
    return count;
}

// shape_ is declared before values_, so it already holds the moved shape when elementCount reads
// it; the order of the members matters.
Tensor::Tensor(Shape shape) : shape_(std::move(shape)), values_(elementCount(shape_), 0.0f) {}

Tensor::Tensor(Shape shape, std::vector<float> values) : shape_(std::move(shape)), values_(std::move(values)) {
    if (elementCount(shape_) != values_.size())
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[tensor] " + std::to_string(values_.size()) + " values do not fill shape " +
                                 describe(shape_));
}

std::int64_t Tensor::dim(int axis) const {
    const int r = int(shape_.size());
    // For [1, 16, 896], axis -1 becomes 2 and gives 896, while -4 becomes -1 and throws.
    const int a = axis < 0 ? axis + r : axis;
    if (a < 0 || a >= r)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[tensor] axis " + std::to_string(axis) + " is out of range for shape " +
                                 describe(shape_));
    return shape_[std::size_t(a)];
}

Tensor Tensor::reshaped(Shape shape) const {
    int inferred = -1;
    std::size_t known = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // Only the first -1 is inferred; a second one falls to the next branch and throws.
        if (shape[i] == -1 && inferred < 0) {
            inferred = int(i);
        } else if (shape[i] < 0) {
            throw InferenceError(InferenceError::Code::invalidArgument,
                                 "[reshape] cannot reshape " + describe(shape_) + " to " + describe(shape));
        } else {
            known *= std::size_t(shape[i]);
        }
    }
    // 12 values as [3, -1] give 12 / 3 = 4. As [5, -1] they do not divide, the -1 stays, and the
    // next check throws; a known product of 0 ends the same way.
    if (inferred >= 0 && known != 0 && values_.size() % known == 0)
        shape[std::size_t(inferred)] = std::int64_t(values_.size() / known);
    if (inferred >= 0 && shape[std::size_t(inferred)] < 0)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[reshape] cannot reshape " + describe(shape_) + " to " + describe(shape));
    if (elementCount(shape) != values_.size())
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "[reshape] cannot reshape " + describe(shape_) + " to " + describe(shape));
    return Tensor(std::move(shape), values_);
}

std::string Tensor::describe(const Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i)
            text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

} // namespace corvanel
