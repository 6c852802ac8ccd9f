#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanel {

// The speech model's input features: the log-mel spectrogram of 16 kHz mono audio as the model was trained
// on it. Frames of 400 samples (a periodic Hann window) every 160 samples, the signal centred by reflecting
// 200 samples at each end; the power spectrum goes through 128 Slaney-scaled mel filters from 0 to 8000 Hz,
// then log10 of at least 1e-10, floored 8 below the clip's maximum and mapped by (x + 4) / 4. The frame
// that centring adds at the end is dropped, so n samples give ⌊n / 160⌋ frames.
//
// Built once and then read-only: logMel may be called from several threads.
class QwenMelFrontEnd {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int fftLength = 400;
    static constexpr int hopLength = 160;
    static constexpr int melBins = 128;
    static constexpr int frequencyBins = fftLength / 2 + 1;

    QwenMelFrontEnd();

    // [128, frameCount(samples.size())]; no frames at all for fewer than 160 samples.
    Tensor logMel(std::span<const float> samples, ThreadPool& pool) const;

    static std::int64_t frameCount(std::size_t samples) { return std::int64_t(samples / hopLength); }
    // The filters, [128, 201], each row one mel band over the bins of the power spectrum.
    const Tensor& filters() const noexcept { return filters_; }

private:
    std::vector<float> window_;
    Tensor filters_;
};

} // namespace corvanel
