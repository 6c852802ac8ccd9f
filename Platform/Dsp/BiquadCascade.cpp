/*
 * Filters samples one at a time through all sections in turn, each section's result becoming the
 * next one's input. The constructor narrows the coefficients to float and zeroes the history,
 * apply moves the history on, and reset clears it but keeps the coefficients.
 */
#include "Platform/Dsp/BiquadCascade.h"

#include <algorithm>
#include <stdexcept>

namespace corvanel::platform {

BiquadCascade::BiquadCascade(const std::vector<Section>& sections) {
    if (sections.empty())
        throw std::invalid_argument("a biquad cascade needs at least one section");
    for (const Section& section : sections)
        coefficients_.push_back({float(section[0]), float(section[1]), float(section[2]), float(section[3]),
                                 float(section[4])});
    // Two past inputs of the first section and two past outputs of each: three sections need eight
    // floats.
    delay_.assign(2 * sections.size() + 2, 0.0f);
}

void BiquadCascade::apply(const float* input, float* output, std::size_t count) {
    const std::size_t sections = coefficients_.size();
    for (std::size_t n = 0; n < count; ++n) {
        float x = input[n];
        float* history = delay_.data(); // this section's input history
        for (std::size_t s = 0; s < sections; ++s) {
            const auto& c = coefficients_[s];
            float* outputs = history + 2;
            // Must come before the shift of the next pass, which treats these outputs as its input
            // history and overwrites them.
            const float y = c[0] * x + c[1] * history[0] + c[2] * history[1] - c[3] * outputs[0] -
                            c[4] * outputs[1];
            // The older value moves first; the other way round both places would hold x.
            history[1] = history[0];
            history[0] = x;
            x = y;
            history = outputs;
        }
        // The last section's output history is not the input of another section.
        history[1] = history[0];
        history[0] = x;
        output[n] = x;
    }
}

void BiquadCascade::reset() { std::fill(delay_.begin(), delay_.end(), 0.0f); }

} // namespace corvanel::platform
