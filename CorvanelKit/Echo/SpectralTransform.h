#pragma once

#include "Platform/Dsp/RealFFT.h"

#include <array>

namespace corvanel {

struct FrameQueue;

// The 1024-sample frames of the streaming suppressors, a hop of 512 apart, under a sine window on analysis
// and again on synthesis: with that hop the windowed frames overlap-add back to the input exactly.
//
// A spectrum has 513 bins (bin k at k·rate/1024 Hz) as two arrays of real and imaginary parts; bins 0 and
// 512 are real. The forward values are twice the plain DFT of the windowed frame, and the inverse undoes
// exactly that. One thread at a time.
class SpectralTransform {
public:
    static constexpr std::size_t size = 1024;
    static constexpr std::size_t hop = 512;
    static constexpr std::size_t bins = 513;

    SpectralTransform();

    // The spectrum of the queue's next 1024 samples (which it must hold); consumes 512 of them.
    void forward(FrameQueue& queue, float* real, float* imaginary);
    // 1024 windowed samples of the frame whose spectrum is given.
    void inverse(const float* real, const float* imaginary, float* destination);

    // For callers without a spectrum of their own: 513 real parts, then 513 imaginary parts.
    float* spectrum() noexcept { return spectrum_.data(); }

private:
    platform::RealFFT fft_;
    std::array<float, size> window_;
    std::array<float, size> windowed_;
    std::array<float, hop> packedReal_;
    std::array<float, hop> packedImaginary_;
    std::array<float, size> time_;
    std::array<float, 2 * bins> spectrum_{};
};

} // namespace corvanel
