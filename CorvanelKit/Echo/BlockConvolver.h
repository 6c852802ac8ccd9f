#pragma once

#include "Platform/Dsp/RealFFT.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanel {

// The echo estimate of a block of microphone samples: the system signal convolved with an echo path
// filter (the lag convention of WienerEstimator), through one real FFT of the smallest power of two that
// holds the block plus twice the filter. Buffers are made once; the filter may change between calls.
class BlockConvolver {
public:
    BlockConvolver(std::size_t blockLength, std::size_t filterLength);

    std::size_t blockLength() const noexcept { return blockLength_; }
    std::size_t filterLength() const noexcept { return filterLength_; }
    std::size_t transformSize() const noexcept { return fft_.size(); }

    // Writes the estimate of microphone samples [firstSample, firstSample + count) into the front of
    // `destination`. `filter` holds at least filterLength() taps (the first L are used), count + L − 1 is at
    // most transformSize(), and `destination` holds at least `count` floats.
    void convolve(std::span<const float> system, std::int64_t offset, std::span<const float> filter,
                  std::int64_t firstSample, std::size_t count, std::int64_t baseLag, std::span<float> destination);

private:
    std::size_t blockLength_;
    std::size_t filterLength_;
    platform::RealFFT fft_;
    std::vector<float> farBuffer_;
    std::vector<float> filterBuffer_; // the taps whose spectrum the filter halves hold
    std::vector<float> farReal_, farImaginary_, filterReal_, filterImaginary_;
    std::vector<float> output_;
};

} // namespace corvanel
