#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace corvanel::platform {

// A cascade of second-order IIR sections run in single precision, each section by the difference equation
// y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2], the first section's output feeding the
// next. The filter state carries from one call to the next, so a signal cut into blocks of any size comes
// out as it would whole. One object serves one thread at a time.
class BiquadCascade {
public:
    // b0, b1, b2, a1, a2 of one section.
    using Section = std::array<double, 5>;

    // Throws std::invalid_argument when `sections` is empty.
    explicit BiquadCascade(const std::vector<Section>& sections);

    std::size_t sectionCount() const noexcept { return coefficients_.size(); }

    // Filters `count` samples from `input` into `output`; the two may be the same array.
    void apply(const float* input, float* output, std::size_t count);
    // Back to the state of a new filter.
    void reset();

private:
    std::vector<std::array<float, 5>> coefficients_;
    // x[n−1], x[n−2] of the first section's input, then y[n−1], y[n−2] of every section's output: the
    // state of a direct form I cascade, where a section's output history is the next one's input history.
    std::vector<float> delay_;
};

} // namespace corvanel::platform
