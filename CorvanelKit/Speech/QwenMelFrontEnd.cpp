/*
 * Turns samples into a log-mel matrix with a row per mel band and a column per frame. The
 * constructor computes the window and the filter bank once, and logMel() only reads them. Frames
 * become power spectra, the filters gather these into bands, and the logarithms are scaled against
 * the loudest value of the whole input, so scaling has to wait for every frame.
 */
#include "CorvanelKit/Speech/QwenMelFrontEnd.h"

#include "CorvanelKit/Inference/Linear.h"
#include "Platform/Dsp/RealFourierTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {

namespace {

// Slaney's mel scale: linear below 1 kHz (3 mels per 200 Hz), logarithmic above.
constexpr double linearStep = 200.0 / 3.0;
constexpr double logStart = 1000.0;
constexpr double logStartMel = logStart / linearStep;
// 27 mels lead from 1,000 to 6,400 Hz, so 8,000 Hz lies at 15 + ln(8) / logStep, about 45.25 mels.
const double logStep = std::log(6.4) / 27.0;

double hertzToMel(double hertz) {
    return hertz < logStart ? hertz / linearStep : logStartMel + std::log(hertz / logStart) / logStep;
}

double melToHertz(double mel) {
    return mel < logStartMel ? mel * linearStep : logStart * std::exp(logStep * (mel - logStartMel));
}

// The index that centring reads for position p of the padded signal: numpy's "reflect" (the edge sample is
// not repeated), folded back and forth as often as needed when the signal is shorter than the padding.
std::size_t reflected(std::int64_t p, std::int64_t n) {
    if (n == 1)
        return 0;
    // For n = 4 the period is 6: position -1 folds to 5 and then to 1, position 4 to 2. A single
    // sample would give period 0 and a division by zero, hence the exit above.
    const std::int64_t period = 2 * (n - 1);
    std::int64_t m = p % period;
    if (m < 0)
        m += period;
    return std::size_t(m < n ? m : period - m);
}

} // namespace

QwenMelFrontEnd::QwenMelFrontEnd() : window_(fftLength), filters_({melBins, frequencyBins}) {
    for (int n = 0; n < fftLength; ++n)
        window_[std::size_t(n)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / fftLength));

    const double maxMel = hertzToMel(8000.0);
    std::vector<double> edges(melBins + 2);
    for (int i = 0; i < melBins + 2; ++i)
        edges[std::size_t(i)] = melToHertz(maxMel * i / (melBins + 1));
    for (int m = 0; m < melBins; ++m) {
        const double low = edges[std::size_t(m)], centre = edges[std::size_t(m + 1)], high = edges[std::size_t(m + 2)];
        // Slaney's normalisation gives every band the same area.
        const double area = 2.0 / (high - low);
        for (int k = 0; k < frequencyBins; ++k) {
            const double hertz = double(k) * sampleRate / fftLength;
            // With edges at 100, 150 and 200 Hz the peak weight is 2 / 100 = 0.02; at 125 Hz
            // rising is 0.5 and falling 1.5, and the smaller gives 0.01.
            const double rising = (hertz - low) / (centre - low);
            const double falling = (high - hertz) / (high - centre);
            filters_[std::size_t(m * frequencyBins + k)] = float(std::max(0.0, std::min(rising, falling)) * area);
        }
    }
}

Tensor QwenMelFrontEnd::logMel(std::span<const float> samples, ThreadPool& pool) const {
    const std::int64_t frames = frameCount(samples.size());
    Tensor mel({melBins, frames});
    if (frames == 0)
        return mel;
    const std::int64_t n = std::int64_t(samples.size());
    constexpr std::int64_t half = fftLength / 2;

    std::vector<float> power(std::size_t(frames * frequencyBins));
    pool.parallelFor(std::size_t(frames), 128, [&](std::size_t begin, std::size_t end) {
        // Transform and buffer belong to one chunk, and each frame writes its own row of power, so
        // chunks share nothing they write.
        platform::RealFourierTransform transform(fftLength);
        std::vector<float> frame(fftLength);
        for (std::size_t f = begin; f < end; ++f) {
            // Frame f is centred on sample f × hopLength, so frames near the ends reach outside
            // the signal and read mirrored samples.
            const std::int64_t start = std::int64_t(f) * hopLength - half;
            for (std::int64_t t = 0; t < fftLength; ++t) {
                const std::int64_t p = start + t;
                const float sample = p >= 0 && p < n ? samples[std::size_t(p)] : samples[reflected(p, n)];
                frame[std::size_t(t)] = sample * window_[std::size_t(t)];
            }
            const auto spectrum = transform.forward(frame);
            float* row = power.data() + f * frequencyBins;
            for (int k = 0; k < frequencyBins; ++k)
                row[k] = std::norm(spectrum[std::size_t(k)]);
        }
    });
    Linear::gemm(pool, melBins, frames, frequencyBins, filters_.data(), frequencyBins, power.data(), frequencyBins,
                 true, mel.data(), frames);

    float highest = -INFINITY;
    for (float& value : mel.values()) {
        // The lower bound keeps silence finite, at log10(1e-10) = -10.
        value = std::log10(std::max(value, 1e-10f));
        highest = std::max(highest, value);
    }
    // With a highest value of 0.5 the floor is -7.5, so -10 becomes (-7.5 + 4) / 4 = -0.875 and
    // the peak 1.125.
    const float floor = highest - 8.0f;
    for (float& value : mel.values())
        value = (std::max(value, floor) + 4.0f) / 4.0f;
    return mel;
}

} // namespace corvanel
