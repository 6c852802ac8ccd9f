/*
 * Estimates by how many samples the system signal is shifted against the microphone. findDelay
 * adds up the cross-spectra of block pairs, once over the whole recording and once per group of
 * consecutive blocks, and pickPeak turns each sum into a lag and a score. The overall sum decides
 * the main lag and whether there is an answer at all; the groups can only supply an earlier lag to
 * go with it.
 */
#include "CorvanelKit/Echo/EchoCanceller.h"

#include "CorvanelKit/Echo/EchoSignal.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "Platform/Dsp/RealFFT.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace corvanel::EchoCanceller {

namespace {

constexpr std::int64_t blockLength = 32768;
// Twice the block length, so the zero padding keeps positive and negative lags apart instead of
// letting the correlation wrap onto itself.
constexpr std::size_t transformSize = 65536;
constexpr std::int64_t groupBlocks = 16;
constexpr std::int64_t leastBlocks = 3;
constexpr double leastScore = 10;

double rms(std::span<const float> values) {
    double sum = 0;
    for (float v : values)
        sum += double(v) * v;
    // Needs at least one value; an empty span would divide by zero.
    return std::sqrt(sum / double(values.size()));
}

struct Peak {
    std::int64_t lag = 0;
    // How many standard deviations the peak stands above the mean of the searched lags, which
    // makes it independent of the transform's scaling.
    double score = 0;
};

// Whitens an accumulated cross-spectrum (consumed in place) and reads its correlation over the lags the
// room can plausibly have.
Peak pickPeak(platform::RealFFT& fft, std::vector<float>& real, std::vector<float>& imaginary,
              std::vector<float>& correlation, int rate) {
    const std::size_t half = fft.half();
    for (std::size_t k = 1; k < half; ++k) {
        // Dividing by the magnitude keeps only the phase, so every frequency weighs the same and a
        // loud one cannot blur the peak. Empty bins stay zero.
        const float magnitude = std::hypot(real[k], imaginary[k]);
        if (magnitude > 0) {
            real[k] /= magnitude;
            imaginary[k] /= magnitude;
        }
    }
    // Bin 0 is not whitened above; clearing it keeps a constant offset out of the correlation.
    real[0] = 0;
    imaginary[0] = 0;
    fft.inverse(real, imaginary, correlation);
    // At a rate of 16000 this searches lags -4000 to 16000, 20001 in all.
    const std::int64_t lowest = -std::int64_t(0.25 * rate), highest = std::int64_t(rate);
    const auto n = std::int64_t(fft.size());
    Peak peak;
    float maximum = -INFINITY;
    double sum = 0, squares = 0;
    for (std::int64_t lag = lowest; lag <= highest; ++lag) {
        // Negative lags sit at the end of the circular result: lag -4000 is read at index 61536.
        const float value = correlation[std::size_t(lag < 0 ? lag + n : lag)];
        if (value > maximum) {
            maximum = value;
            peak.lag = lag;
        }
        sum += value;
        squares += double(value) * value;
    }
    const double count = double(highest - lowest + 1);
    const double mean = sum / count;
    const double variance = squares / count - mean * mean;
    // A flat correlation, such as that of an all-zero spectrum, scores 0 and so fails leastScore.
    peak.score = variance > 0 ? (double(maximum) - mean) / std::sqrt(variance) : 0;
    return peak;
}

} // namespace

// Returns the main lag and the earliest lag to cover, which are equal unless a stretch confirmed
// an earlier path.
std::optional<std::pair<std::int64_t, std::int64_t>> findDelay(std::span<const float> microphone,
                                                               std::span<const float> system,
                                                               std::int64_t offset, bool log, int rate) {
    const auto micLength = std::int64_t(microphone.size());
    if (micLength < blockLength)
        return std::nullopt;
    platform::RealFFT fft(transformSize);
    const std::size_t half = fft.half();
    std::vector<float> micBlock(static_cast<std::size_t>(blockLength)), farBlock(static_cast<std::size_t>(blockLength));
    std::vector<float> micReal(half), micImaginary(half), farReal(half), farImaginary(half);
    std::vector<float> totalReal(half, 0), totalImaginary(half, 0), groupReal(half, 0), groupImaginary(half, 0);
    std::vector<float> correlation(transformSize);
    std::int64_t used = 0, groupUsed = 0;
    std::vector<std::optional<std::int64_t>> candidates; // one per group

    auto closeGroup = [&] {
        std::optional<std::int64_t> candidate;
        if (groupUsed >= leastBlocks) {
            const Peak peak = pickPeak(fft, groupReal, groupImaginary, correlation, rate);
            if (peak.score >= leastScore)
                candidate = peak.lag;
        }
        // A group without a clear peak still gets an entry, so neighbouring indices stay
        // neighbouring stretches of time.
        candidates.push_back(candidate);
        std::fill(groupReal.begin(), groupReal.end(), 0.0f);
        std::fill(groupImaginary.begin(), groupImaginary.end(), 0.0f);
        groupUsed = 0;
    };

    // Samples after the last full block are not used.
    const std::int64_t blocks = micLength / blockLength;
    for (std::int64_t b = 0; b < blocks; ++b) {
        const std::int64_t start = b * blockLength;
        std::copy_n(microphone.begin() + start, blockLength, micBlock.begin());
        EchoSignal::copyWithZeros(system, start + offset, farBlock);
        // Quiet blocks are left out because whitening would give their noise full weight. They
        // still count towards the group's length, which goes by b and not by groupUsed.
        if (rms(farBlock) > 0.001 && rms(micBlock) > 0.0001) {
            fft.forward(micBlock, micReal, micImaginary);
            fft.forward(farBlock, farReal, farImaginary);
            // The product overwrites the microphone's spectrum. Adding up spectra, not
            // correlations, leaves one inverse transform per group and one for the total.
            platform::RealFFT::multiplyConjugate(micReal.data(), micImaginary.data(), farReal.data(),
                                                 farImaginary.data(), micReal.data(), micImaginary.data(), half);
            for (std::size_t k = 0; k < half; ++k) {
                totalReal[k] += micReal[k];
                totalImaginary[k] += micImaginary[k];
                groupReal[k] += micReal[k];
                groupImaginary[k] += micImaginary[k];
            }
            ++used;
            ++groupUsed;
        }
        if ((b + 1) % groupBlocks == 0)
            closeGroup();
    }
    // Closes the shorter last group: 40 blocks make groups of 16, 16 and 8.
    if (blocks % groupBlocks != 0)
        closeGroup();

    if (used < leastBlocks)
        return std::nullopt;
    const Peak best = pickPeak(fft, totalReal, totalImaginary, correlation, rate);
    const std::int64_t t = best.lag;

    // A stretch of the call can hear the speakers by an earlier path (another device, a nearer
    // loudspeaker); the filter then has to reach back to it.
    std::int64_t earliest = t;
    for (std::size_t g = 0; g < candidates.size(); ++g) {
        if (!candidates[g])
            continue;
        const std::int64_t c = *candidates[g];
        auto near = [&](std::size_t other) {
            return other < candidates.size() && candidates[other] && std::llabs(*candidates[other] - c) <= 16;
        };
        // One group alone could be a chance peak, so the group before or after must agree to
        // within 16 samples.
        const bool confirmed = (g > 0 && near(g - 1)) || near(g + 1);
        // With a rate of 16000 and t = 3000, c must lie from 600 to 2871. Closer lags count as the
        // same path, and the lower limit bounds how far back the filter has to reach.
        if (confirmed && c >= t - std::int64_t(0.15 * rate) && c < t - 128)
            earliest = std::min(earliest, c);
    }

    // Logged before the score is judged, so rejected candidates show up too.
    if (log) {
        char score[32];
        std::snprintf(score, sizeof score, "%.1f", best.score);
        std::string line = "echo-cancel: delay candidate " + std::to_string(t) + " samples, score " + score +
                           " over " + std::to_string(used) + " blocks";
        if (earliest < t)
            line += ", from " + std::to_string(earliest) + " in a stretch";
        TranscriptionLog::write(line);
    }
    if (best.score >= leastScore)
        return std::make_pair(t, earliest);
    return std::nullopt;
}

} // namespace corvanel::EchoCanceller
