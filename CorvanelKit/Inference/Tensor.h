#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// A dense float32 array in row-major order: the one value type that kernels take and give.
class Tensor {
public:
    using Shape = std::vector<std::int64_t>;

    Tensor() = default; // rank 1, no elements
    // Zeros. Throws InferenceError (invalidArgument) for a negative dimension or an element count that overflows.
    explicit Tensor(Shape shape);
    // Throws InferenceError when the number of values is not the shape's element count.
    Tensor(Shape shape, std::vector<float> values);

    const Shape& shape() const noexcept { return shape_; }
    std::size_t rank() const noexcept { return shape_.size(); }
    // A dimension by axis; a negative axis counts from the end. Throws InferenceError when out of range.
    std::int64_t dim(int axis) const;
    std::size_t size() const noexcept { return values_.size(); }

    float* data() noexcept { return values_.data(); }
    const float* data() const noexcept { return values_.data(); }
    std::span<float> values() noexcept { return values_; }
    std::span<const float> values() const noexcept { return values_; }
    float& operator[](std::size_t index) noexcept { return values_[index]; }
    float operator[](std::size_t index) const noexcept { return values_[index]; }

    // The same values under another shape of the same element count; one dimension may be -1.
    Tensor reshaped(Shape shape) const;

    // "[1, 16, 896]"
    static std::string describe(const Shape& shape);
    // The element count of a shape, checked as the constructor checks it.
    static std::size_t elementCount(const Shape& shape);

private:
    Shape shape_{0};
    std::vector<float> values_;
};

} // namespace corvanel
