#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace corvanel {

// Samples waiting to be cut into overlapping frames. Consumed samples stay at the front until more than
// 65536 have piled up, so that appending copies the rest only now and then.
struct FrameQueue {
    std::vector<float> buffer;
    std::size_t start = 0; // the first sample not yet consumed

    void append(std::span<const float> samples);
    std::size_t available() const noexcept { return buffer.size() - start; }
    const float* front() const noexcept { return buffer.data() + start; }
    // Whether the next 1024 samples hold at least `run` consecutive samples equal to zero (of either sign).
    // The queue must hold 1024 samples.
    bool hasZeroRun(std::size_t run) const;
};

} // namespace corvanel
