#pragma once

#include "CorvanelKit/Echo/SpectralTransform.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvanel {

// The output side shared by the streaming suppressors: synthesised frames overlap-added, the 512 samples
// that stem from the lead-in zeros dropped from the front, and the flush trimmed so that a whole stream
// comes out exactly as long as it went in, aligned with it.
struct OverlapAdd {
    std::array<float, SpectralTransform::size> overlap{};
    std::array<float, SpectralTransform::size> frame{};
    std::int64_t received = 0;
    std::int64_t emitted = 0;
    std::int64_t leadIn = SpectralTransform::hop;

    // Synthesises the frame of the spectrum and appends the 512 samples it completes to `output`.
    void emit(SpectralTransform& transform, const float* real, const float* imaginary, std::vector<float>& output);
    // Drops what is left of the lead-in from the front of a call's output and counts the rest as emitted.
    void settle(std::vector<float>& output);
    // After the flush of 1024 zeros (already counted in `received`): takes it back out of `received` and
    // drops from the end of the last output what lies beyond the input.
    void trimFlush(std::vector<float>& output);
};

} // namespace corvanel
