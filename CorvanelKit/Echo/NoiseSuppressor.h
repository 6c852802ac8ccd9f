#pragma once

#include "CorvanelKit/Echo/FrameQueue.h"
#include "CorvanelKit/Echo/OverlapAdd.h"
#include "CorvanelKit/Echo/SpectralTransform.h"

#include <optional>
#include <span>
#include <vector>

namespace corvanel {

// Removes steady background noise from a stream (written for 48 kHz): a minimum-tracking estimate of the
// noise power per bin (the smoothed power's minimum over a ring of 8 subwindows of 18 frames, doubled for
// its bias) and a decision-directed Wiener gain floored at −18 dB. Frames holding a run of 64 exact zeros
// (a silenced microphone) are suppressed but do not move the estimate, so silenced stretches cannot pull
// it to zero. Until the first subwindow closes audio passes unchanged, unless an estimate was given.
//
// Length-preserving and without delay: `process` returns what is ready, `finish` the rest, and the whole
// stream is exactly the input, however it was cut into blocks. One stream per instance, one thread.
class NoiseSuppressor {
public:
    static constexpr std::size_t bins = SpectralTransform::bins;

    // An estimate of exactly 513 values seeds every subwindow, so suppression starts at the first frame;
    // one of any other length is ignored.
    explicit NoiseSuppressor(const std::optional<std::vector<float>>& initialEstimate = std::nullopt);

    std::vector<float> process(std::span<const float> samples);
    std::vector<float> finish();

    // The noise estimate once 324 frames were tracked after it first existed, or at `finish` when at
    // least one subwindow closed by then.
    const std::optional<std::vector<float>>& settledEstimate() const noexcept { return settledEstimate_; }

    // One frame, on the spectrum in `yReal`/`yImaginary`; `track` is false for a frame of a silenced stretch.
    void suppressFrame(bool track);
    void trackNoise();

    float* yReal() noexcept { return yReal_; }
    float* yImaginary() noexcept { return yImaginary_; }
    const float* noise() const noexcept { return noise_; }
    const float* gain() const noexcept { return gain_; }
    const float* minima(std::size_t slot) const noexcept { return minima_ + slot * bins; }
    int filledSubwindows() const noexcept { return filledSubwindows_; }

private:
    SpectralTransform transform_;
    FrameQueue frames_;
    OverlapAdd output_;
    float smoothingRest_ = 1.0f - 0.85f;
    bool tracking_ = false;
    int trackedFrames_ = 0;
    int framesInSubwindow_ = 0;
    int nextSubwindow_ = 0;
    int filledSubwindows_ = 0;
    std::optional<std::vector<float>> settledEstimate_;
    // Every per-bin array lives in this one allocation.
    std::vector<float> storage_;
    float* yReal_;
    float* yImaginary_;
    float* power_;
    float* smoothed_;
    float* partialMinimum_;
    float* minima_; // 8 slots of 513
    float* noise_;
    float* previousClean_;
    float* posterior_;
    float* prior_;
    float* gain_;
    float* scratch_;
};

} // namespace corvanel
