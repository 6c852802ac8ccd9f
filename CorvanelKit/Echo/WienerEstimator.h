#pragma once

#include "Platform/Dsp/RealFFT.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvanel {

// The correlations from which an echo path filter is solved: over a window of microphone samples, the
// cross-correlation of the microphone with the delayed system signal and the autocorrelation of the
// system signal, both through one real FFT of the smallest power of two that holds the window plus twice
// the filter.
//
// Lag convention: a filter with base lag D and L taps has tap i standing for lag D + i; with the track
// offset s (system sample n + s plays with microphone sample n) the echo of microphone sample n is
// Σ tap[i] · system[n + s − D − i], system samples outside the track counting as zero.
//
// All buffers are made once; one task uses an estimator at a time.
class WienerEstimator {
public:
    struct Correlations {
        // Both 4N times their true value (N the transform size): the factor cancels in the solve.
        std::vector<double> cross;           // L values: Σ microphone[n] · system[n + s − D − i]
        std::vector<double> autocorrelation; // L values
        std::int64_t validSamples = 0;
    };

    // `windowLength`: the longest window it serves; `filterLength`: L, at least 1.
    WienerEstimator(std::size_t windowLength, std::size_t filterLength);

    std::size_t windowLength() const noexcept { return windowLength_; }
    std::size_t filterLength() const noexcept { return filterLength_; }
    std::size_t transformSize() const noexcept { return fft_.size(); }

    // Over microphone samples [start, end), no longer than windowLength(). `recorded` gives one flag per
    // 320-sample microphone frame, or is null when every frame counts: system signal heard while the
    // microphone was not recorded then takes no part, and the window needs at least `leastValid` recorded
    // samples (at least one when `leastValid` is not positive). Nothing when the window is not longer than
    // the filter, too few samples are valid or the system signal is too faint to estimate from.
    std::optional<Correlations> correlations(std::span<const float> microphone, std::span<const float> system,
                                             std::int64_t offset, std::int64_t start, std::int64_t end,
                                             std::int64_t baseLag, const std::vector<bool>* recorded,
                                             std::int64_t leastValid);

private:
    std::size_t windowLength_;
    std::size_t filterLength_;
    platform::RealFFT fft_;
    // The microphone window is transformed straight from the caller's samples.
    std::vector<float> farBuffer_;
    std::vector<float> micReal_, micImaginary_, farReal_, farImaginary_, productReal_, productImaginary_;
    std::vector<float> correlation_;
};

} // namespace corvanel
