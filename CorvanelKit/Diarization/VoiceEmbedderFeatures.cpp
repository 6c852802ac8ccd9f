/*
 * Computes the log-mel features that the voice network takes as input. A piece is brought to zero
 * mean and unit deviation, pre-emphasised, cut into overlapping windowed frames and transformed;
 * each power spectrum is then gathered into mel bands, turned into logarithms and freed of each
 * band's mean over time. The window, the filterbank and its band spans are built once on first use
 * and only read afterwards, so callers on several threads share them.
 */
#include "CorvanelKit/Diarization/VoiceEmbedder.h"

#include "Platform/Dsp/RealFourierTransform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace corvanel {

namespace {

// The limits apply to each bin's power and again to each band's energy, since weights below 1 can
// bring a sum under the floor. A band at the floor gives log(2e-8), about −17.7, never minus
// infinity.
constexpr float clipLow = 1e-8f;
constexpr float clipHigh = 1e8f;
constexpr float logOffset = 1e-8f;

const std::array<float, VoiceEmbedder::frameLength>& hammingWindow() {
    static const auto window = [] {
        std::array<float, VoiceEmbedder::frameLength> w{};
        // 399 is `frameLength` − 1 and must follow it: the window is symmetric, with 0.08 at both
        // ends.
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = 0.54f - 0.46f * float(std::cos(2.0 * std::numbers::pi * double(i) / 399.0));
        return w;
    }();
    return window;
}

// The band ranges of the filterbank that carry weight, so the product skips the zeros of each triangle.
struct BandSpan {
    // A half-open range of spectrum bins; both 0 when no bin carries weight, so the sum loop does
    // not run.
    std::size_t first = 0, end = 0;
};

const std::array<BandSpan, VoiceEmbedder::melBands>& bandSpans() {
    static const auto spans = [] {
        std::array<BandSpan, VoiceEmbedder::melBands> result{};
        const auto& bank = VoiceEmbedder::melFilterbank();
        for (std::size_t k = 0; k < VoiceEmbedder::melBands; ++k) {
            // Starts as an impossible range that the first non-zero weight corrects. Band 0 has
            // weight at bins 1 and 2 and ends as {1, 3}.
            std::size_t first = VoiceEmbedder::spectrumBins, end = 0;
            for (std::size_t b = 0; b < VoiceEmbedder::spectrumBins; ++b)
                if (bank[b * VoiceEmbedder::melBands + k] != 0) {
                    first = std::min(first, b);
                    end = b + 1;
                }
            result[k] = first < end ? BandSpan{first, end} : BandSpan{};
        }
        return result;
    }();
    return spans;
}

} // namespace

const std::vector<float>& VoiceEmbedder::melFilterbank() {
    static const auto bank = [] {
        const auto mel = [](double hertz) { return 2595.0 * std::log10(1.0 + hertz / 700.0); };
        std::array<double, melBands + 2> points{};
        // The 74 points lie 73 equal mel steps apart, so the 73 depends on `melBands`. Band k
        // rises from point k to its peak at k + 1 and falls to k + 2.
        for (std::size_t j = 0; j < points.size(); ++j)
            points[j] = 31.748414402145066 + double(j) * 2755.22982147677 / 73.0;
        std::vector<float> weights(spectrumBins * melBands, 0.0f);
        // Bins lie evenly from 0 to 8000 Hz inclusive, so 255 steps, not 256, span the band.
        for (std::size_t b = 1; b < spectrumBins; ++b) {
            const double m = mel(double(b) * 8000.0 / 255.0);
            for (std::size_t k = 0; k < melBands; ++k) {
                const double rising = (m - points[k]) / (points[k + 1] - points[k]);
                const double falling = (points[k + 2] - m) / (points[k + 2] - points[k + 1]);
                // Inside the triangle the smaller slope is the weight; outside it one slope is
                // negative and the weight becomes 0.
                weights[b * melBands + k] = float(std::max(0.0, std::min(rising, falling)));
            }
        }
        return weights;
    }();
    return bank;
}

VoiceEmbedder::Features VoiceEmbedder::features(std::span<const float> piece) {
    const std::size_t count = piece.size();
    // Keeps the unsigned subtraction in the frame count from wrapping, and guarantees the second
    // sample that pre-emphasis reads.
    if (count < shortestFeaturePiece)
        return {};

    double sum = 0;
    for (float x : piece)
        sum += x;
    const double mean = sum / double(count);
    double squares = 0;
    for (float x : piece)
        squares += (double(x) - mean) * (double(x) - mean);
    const double deviation = std::sqrt(squares / double(count));
    const float shift = float(mean);
    // The small term avoids dividing by zero for a piece without variation; digital silence stays
    // all zeros.
    const float factor = float(1.0 / (deviation + 1e-8));

    // 80 zeros on each side; the first value has no sample before it, so it leans on the one after.
    constexpr std::size_t margin = 80;
    std::vector<float> normalised(count);
    for (std::size_t i = 0; i < count; ++i)
        normalised[i] = (piece[i] - shift) * factor;
    std::vector<float> buffer(count + 2 * margin, 0.0f);
    buffer[margin] = normalised[0] - preEmphasis * normalised[1];
    for (std::size_t i = 1; i < count; ++i)
        buffer[margin + i] = normalised[i] - preEmphasis * normalised[i - 1];

    // The margins add 160 samples and a frame needs 400, hence the 240: a piece of 240 samples
    // fills one frame exactly, and 5200 give 32. The last frame never reads past the buffer.
    const std::size_t frames = (count - shortestFeaturePiece) / hop + 1;
    // Features are computed on the callers' threads, so each thread keeps a transform of its own.
    thread_local platform::RealFourierTransform transform(fftSize);
    const auto& window = hammingWindow();
    const auto& bank = melFilterbank();
    const auto& spans = bandSpans();

    Features result;
    result.frames = frames;
    result.values.assign(melBands * frames, 0.0f);
    std::array<float, fftSize> frame{};
    std::array<float, spectrumBins> power{};
    for (std::size_t j = 0; j < frames; ++j) {
        const float* start = buffer.data() + j * hop;
        for (std::size_t i = 0; i < frameLength; ++i)
            frame[i] = start[i] * window[i];
        std::fill(frame.begin() + frameLength, frame.end(), 0.0f);
        const auto spectrum = transform.forward(frame);
        for (std::size_t k = 0; k < spectrumBins; ++k) {
            const float re = spectrum[k].real(), im = spectrum[k].imag();
            power[k] = std::clamp(re * re + im * im, clipLow, clipHigh);
        }
        for (std::size_t band = 0; band < melBands; ++band) {
            float energy = 0;
            for (std::size_t b = spans[band].first; b < spans[band].end; ++b)
                energy += power[b] * bank[b * melBands + band];
            result.values[band * frames + j] = std::log(std::clamp(energy, clipLow, clipHigh) + logOffset);
        }
    }
    // A fixed gain in a band is a constant offset after the logarithm, which this takes out. The
    // mean covers all frames, including those `networkInput` later drops; a single frame becomes
    // all zeros.
    for (std::size_t band = 0; band < melBands; ++band) {
        float* row = result.values.data() + band * frames;
        double total = 0;
        for (std::size_t j = 0; j < frames; ++j)
            total += row[j];
        const float bandMean = float(total / double(frames));
        for (std::size_t j = 0; j < frames; ++j)
            row[j] -= bandMean;
    }
    return result;
}

} // namespace corvanel
