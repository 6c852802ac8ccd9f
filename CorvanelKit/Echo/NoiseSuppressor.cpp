/*
 * Runs overlapping spectral frames through a gain per bin. process queues the input and, for each
 * full frame, transforms it, lets suppressFrame scale the spectrum in place and has OverlapAdd
 * join the result to the frames before. trackNoise updates noise_ from a frame's power before that
 * frame's gain is worked out. finish comes last, since its flush of zeros ends the stream.
 */
#include "CorvanelKit/Echo/NoiseSuppressor.h"

#include <algorithm>
#include <limits>

namespace corvanel {
namespace {

constexpr int subwindowFrames = 18;
constexpr int ringSlots = 8;
constexpr int settlingFrames = 324;
constexpr std::size_t silencedRun = 64;

} // namespace

NoiseSuppressor::NoiseSuppressor(const std::optional<std::vector<float>>& initialEstimate) {
    frames_.buffer.assign(SpectralTransform::hop, 0.0f);
    // Eleven single arrays plus the ring. take checks no bounds, so this count must grow with any
    // array added below, and storage_ must keep its size while the pointers into it are in use.
    storage_.assign(bins * (11 + ringSlots), 0.0f);
    float* next = storage_.data();
    auto take = [&](std::size_t count) {
        float* array = next;
        next += count;
        return array;
    };
    yReal_ = take(bins);
    yImaginary_ = take(bins);
    power_ = take(bins);
    smoothed_ = take(bins);
    partialMinimum_ = take(bins);
    minima_ = take(bins * ringSlots);
    noise_ = take(bins);
    previousClean_ = take(bins);
    posterior_ = take(bins);
    prior_ = take(bins);
    gain_ = take(bins);
    scratch_ = take(bins);
    std::fill_n(partialMinimum_, bins, std::numeric_limits<float>::max());
    if (initialEstimate && initialEstimate->size() == bins) {
        // Halved because trackNoise doubles the minimum again: a seed of 0.4 is stored as 0.2 and
        // comes back as 0.4.
        for (int slot = 0; slot < ringSlots; ++slot)
            for (std::size_t k = 0; k < bins; ++k)
                minima_[std::size_t(slot) * bins + k] = (*initialEstimate)[k] * 0.5f;
        filledSubwindows_ = ringSlots;
        std::copy_n(initialEstimate->data(), bins, noise_);
    }
}

std::vector<float> NoiseSuppressor::process(std::span<const float> samples) {
    output_.received += std::int64_t(samples.size());
    frames_.append(samples);
    std::vector<float> output;
    while (frames_.available() >= SpectralTransform::size) {
        const bool track = !frames_.hasZeroRun(silencedRun);
        transform_.forward(frames_, yReal_, yImaginary_);
        suppressFrame(track);
        output_.emit(transform_, yReal_, yImaginary_, output);
    }
    output_.settle(output);
    return output;
}

std::vector<float> NoiseSuppressor::finish() {
    const std::vector<float> flush(SpectralTransform::size, 0.0f);
    std::vector<float> output = process(flush);
    output_.trimFlush(output);
    // A short stream settles here on what it has. With a seed and no tracked frame, that is the
    // seed itself.
    if (!settledEstimate_ && filledSubwindows_ > 0)
        settledEstimate_ = std::vector<float>(noise_, noise_ + bins);
    return output;
}

void NoiseSuppressor::suppressFrame(bool track) {
    for (std::size_t k = 0; k < bins; ++k)
        power_[k] = yReal_[k] * yReal_[k] + yImaginary_[k] * yImaginary_[k];
    if (track)
        trackNoise();
    if (filledSubwindows_ == 0) {
        // Keeps the unsuppressed power, so the first gain builds on a real previous frame instead
        // of zero.
        std::copy_n(power_, bins, previousClean_);
        return;
    }
    constexpr float priorWeight = 0.98f, newWeight = 1.0f - 0.98f;
    for (std::size_t k = 0; k < bins; ++k) {
        const float n = noise_[k] + 1e-20f;
        posterior_[k] = power_[k] / n;
        prior_[k] = previousClean_[k] / n;
        // With noise 1, a last clean power of 4 and power 5, posterior is 5, prior 0.98 · 4 + 0.02
        // · 4 = 4 and the gain 0.8, which leaves 0.64 · 5 = 3.2 for the next frame.
        prior_[k] = priorWeight * prior_[k] + newWeight * std::max(posterior_[k] - 1.0f, 0.0f);
        gain_[k] = std::max(prior_[k] / (prior_[k] + 1.0f), 0.126f);
        previousClean_[k] = gain_[k] * gain_[k] * power_[k];
        yReal_[k] *= gain_[k];
        yImaginary_[k] *= gain_[k];
    }
}

void NoiseSuppressor::trackNoise() {
    if (!tracking_) {
        // Smoothing up from zero would give low first values that the minimum would hold on to.
        std::copy_n(power_, bins, smoothed_);
        tracking_ = true;
    } else {
        for (std::size_t k = 0; k < bins; ++k)
            smoothed_[k] = 0.85f * smoothed_[k] + smoothingRest_ * power_[k];
    }
    for (std::size_t k = 0; k < bins; ++k)
        partialMinimum_[k] = std::min(partialMinimum_[k], smoothed_[k]);
    if (++framesInSubwindow_ == subwindowFrames) {
        std::copy_n(partialMinimum_, bins, minima_ + std::size_t(nextSubwindow_) * bins);
        nextSubwindow_ = (nextSubwindow_ + 1) % ringSlots;
        filledSubwindows_ = std::min(filledSubwindows_ + 1, ringSlots);
        std::fill_n(partialMinimum_, bins, std::numeric_limits<float>::max());
        framesInSubwindow_ = 0;
    }
    if (filledSubwindows_ == 0)
        return;
    for (std::size_t k = 0; k < bins; ++k) {
        // The open subwindow counts too, so a fall in the noise shows at once, while a rise waits
        // until the older minima have left the ring.
        float least = partialMinimum_[k];
        for (int slot = 0; slot < filledSubwindows_; ++slot)
            least = std::min(least, minima_[std::size_t(slot) * bins + k]);
        noise_[k] = 2.0f * least;
    }
    // Reached only when an estimate exists: without a seed, the frame that closes the first
    // subwindow is number 1.
    if (++trackedFrames_ == settlingFrames && !settledEstimate_)
        settledEstimate_ = std::vector<float>(noise_, noise_ + bins);
}

} // namespace corvanel
