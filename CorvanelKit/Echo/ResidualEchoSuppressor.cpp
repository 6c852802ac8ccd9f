/*
 * Estimates the echo power left in each frequency bin and scales the residual down accordingly,
 * frame by frame. A `ReferenceMeter` runs over the signals first, and the spectra from its
 * `finish` go to the suppressor's constructor as regularizers. `process` then queues three aligned
 * signals, transforms one frame of each, lets `suppressFrame` overwrite the residual spectrum in
 * place and passes it to the overlap-add. Smoothed spectra and held values carry over between
 * frames, so blocks must arrive in order, with `finish` last.
 */
#include "CorvanelKit/Echo/ResidualEchoSuppressor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvanel {
namespace {

constexpr std::size_t bins = ResidualEchoSuppressor::bins;
// Frames summed in single precision before they are folded into the double sums; keeping this
// bounded stops a float sum from growing until quiet frames are rounded away.
constexpr std::int64_t meterBatch = 1024;

void addPower(const float* spectrum, std::vector<float>& batch) {
    for (std::size_t k = 0; k < bins; ++k)
        batch[k] += spectrum[k] * spectrum[k] + spectrum[bins + k] * spectrum[bins + k];
}

} // namespace

ResidualEchoSuppressor::ReferenceMeter::ReferenceMeter()
    : echoBatch_(bins, 0.0f), farBatch_(bins, 0.0f), echoSum_(bins, 0.0), farSum_(bins, 0.0), power_(bins, 0.0f) {
    // Half a frame of zeros goes first, so that the first 512 samples also lie in two overlapping
    // frames.
    echoFrames_.buffer.assign(SpectralTransform::hop, 0.0f);
    farFrames_.buffer.assign(SpectralTransform::hop, 0.0f);
}

void ResidualEchoSuppressor::ReferenceMeter::add(std::span<const float> echo, std::span<const float> far) {
    echoFrames_.append(echo);
    farFrames_.append(far);
    // One scratch spectrum serves both signals, so the echo's power has to be added before the far
    // transform overwrites it.
    float* spectrum = transform_.spectrum();
    while (echoFrames_.available() >= SpectralTransform::size && farFrames_.available() >= SpectralTransform::size) {
        transform_.forward(echoFrames_, spectrum, spectrum + bins);
        addPower(spectrum, echoBatch_);
        transform_.forward(farFrames_, spectrum, spectrum + bins);
        addPower(spectrum, farBatch_);
        if (++frames_ % meterBatch == 0)
            addBatches();
    }
}

void ResidualEchoSuppressor::ReferenceMeter::addBatches() {
    for (std::size_t k = 0; k < bins; ++k) {
        echoSum_[k] += echoBatch_[k];
        farSum_[k] += farBatch_[k];
    }
    std::fill(echoBatch_.begin(), echoBatch_.end(), 0.0f);
    std::fill(farBatch_.begin(), farBatch_.end(), 0.0f);
}

std::pair<std::vector<float>, std::vector<float>> ResidualEchoSuppressor::ReferenceMeter::finish() {
    // Folds in the frames since the last full batch: after 2500 frames, 452 are still waiting.
    // Folding clears the batches, so nothing is counted twice.
    addBatches();
    const double count = double(std::max<std::int64_t>(frames_, 1));
    std::vector<float> echo(bins), far(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        echo[k] = float(echoSum_[k] / count);
        far[k] = float(farSum_[k] / count);
    }
    return {std::move(echo), std::move(far)};
}

ResidualEchoSuppressor::ResidualEchoSuppressor(std::span<const float> echoSpectrum, std::span<const float> farSpectrum,
                                               double sampleRate) {
    if (echoSpectrum.size() < bins || farSpectrum.size() < bins)
        throw std::invalid_argument("the residual echo suppressor needs spectra of 513 bins");
    for (FrameQueue* queue : {&residualFrames_, &echoFrames_, &farFrames_})
        queue->buffer.assign(SpectralTransform::hop, 0.0f);
    const double hopSeconds = double(SpectralTransform::hop) / sampleRate;
    // A time constant of 150 ms: at 48 kHz a hop lasts about 10.7 ms, which gives a smoothing of
    // about 0.931 and leaves 0.069 for the new frame.
    smoothing_ = float(std::exp(-hopSeconds / 0.15));
    rest_ = 1.0f - smoothing_;
    decay_ = float(std::pow(10.0, hopSeconds * -6.0 * 4.0));
    // The factor must match the number of pointers set below, and the storage must not be resized
    // later, since they point into it. The zeros are also the starting state of the running
    // averages.
    storage_.assign(bins * 28, 0.0f);
    float* next = storage_.data();
    for (float** array :
         {&yReal_, &yImaginary_, &eReal_, &eImaginary_, &xReal_, &xImaginary_, &productReal_, &productImaginary_,
          &echoNow_, &farNow_, &residualNow_, &following_, &followingFar_, &residualEcho_, &posterior_, &prior_,
          &gain_, &scratch_, &crossEchoReal_, &crossEchoImaginary_, &crossFarReal_, &crossFarImaginary_,
          &echoPower_, &farPower_, &previousResidual_, &previousSNR_, &regularizeEcho_, &regularizeFar_}) {
        *array = next;
        next += bins;
    }
    for (std::size_t k = 0; k < bins; ++k) {
        // A tenth of the long-term mean. Where the smoothed power only equals this term, the
        // divisor doubles and the echo estimate drops to a quarter. The tiny constant keeps the
        // divisor above zero in a bin that was silent throughout.
        regularizeEcho_[k] = 0.1f * echoSpectrum[k] + 1e-12f;
        regularizeFar_[k] = 0.1f * farSpectrum[k] + 1e-12f;
    }
}

std::vector<float> ResidualEchoSuppressor::process(std::span<const float> residual, std::span<const float> echo,
                                                   std::span<const float> far) {
    if (echo.size() != residual.size() || far.size() != residual.size())
        throw std::invalid_argument("the residual echo suppressor takes three blocks of one length");
    output_.received += std::int64_t(residual.size());
    residualFrames_.append(residual);
    echoFrames_.append(echo);
    farFrames_.append(far);
    std::vector<float> output;
    // Testing one queue is enough: all three receive equally many samples, and each transform
    // consumes 512 from its own.
    while (residualFrames_.available() >= SpectralTransform::size) {
        transform_.forward(residualFrames_, yReal_, yImaginary_);
        transform_.forward(echoFrames_, eReal_, eImaginary_);
        transform_.forward(farFrames_, xReal_, xImaginary_);
        suppressFrame();
        output_.emit(transform_, yReal_, yImaginary_, output);
    }
    output_.settle(output);
    return output;
}

std::vector<float> ResidualEchoSuppressor::finish() {
    // Between 512 and 1023 samples are waiting here, so 1024 zeros complete exactly two more
    // frames, and the last real samples get both of their overlapping frames.
    const std::vector<float> flush(SpectralTransform::size, 0.0f);
    std::vector<float> output = process(flush, flush, flush);
    output_.trimFlush(output);
    return output;
}

void ResidualEchoSuppressor::suppressFrame() {
    const float s = smoothing_, r = rest_;
    constexpr float snrWeight = 0.9f, newWeight = 1.0f - 0.9f;
    for (std::size_t k = 0; k < bins; ++k) {
        // Copies of the unsuppressed values: the averages learn from these, and the gain is
        // applied to them at the end.
        const float yr = yReal_[k], yi = yImaginary_[k];
        const float er = eReal_[k], ei = eImaginary_[k];
        const float xr = xReal_[k], xi = xImaginary_[k];
        // conj(E) × Y
        productReal_[k] = er * yr + ei * yi;
        productImaginary_[k] = er * yi - ei * yr;
        crossEchoReal_[k] = s * crossEchoReal_[k] + r * productReal_[k];
        crossEchoImaginary_[k] = s * crossEchoImaginary_[k] + r * productImaginary_[k];
        echoNow_[k] = er * er + ei * ei;
        echoPower_[k] = s * echoPower_[k] + r * echoNow_[k];
        // conj(X) × Y
        productReal_[k] = xr * yr + xi * yi;
        productImaginary_[k] = xr * yi - xi * yr;
        crossFarReal_[k] = s * crossFarReal_[k] + r * productReal_[k];
        crossFarImaginary_[k] = s * crossFarImaginary_[k] + r * productImaginary_[k];
        farNow_[k] = xr * xr + xi * xi;
        farPower_[k] = s * farPower_[k] + r * farNow_[k];
        residualNow_[k] = yr * yr + yi * yi;

        const float echoDivisor = echoPower_[k] + regularizeEcho_[k];
        // The squared size of the smoothed transfer from E to Y, times the current echo power. If
        // Y is steadily 0.5·E with |E|² = 4, the cross term is 2 and the result, ignoring the
        // regularizer, is 4 / 16 · 4 = 1, which is |Y|².
        following_[k] = (crossEchoReal_[k] * crossEchoReal_[k] + crossEchoImaginary_[k] * crossEchoImaginary_[k]) /
                        (echoDivisor * echoDivisor) * echoNow_[k];
        const float farDivisor = farPower_[k] + regularizeFar_[k];
        followingFar_[k] = (crossFarReal_[k] * crossFarReal_[k] + crossFarImaginary_[k] * crossFarImaginary_[k]) /
                           (farDivisor * farDivisor) * farNow_[k];
        // The larger of the two estimates, not their sum, so echo that both explain is not counted
        // twice. The held value is what gets stored, so the decay compounds over frames until a
        // fresh estimate exceeds it.
        residualEcho_[k] = std::max(4.0f * std::max(following_[k], followingFar_[k]), decay_ * previousResidual_[k]);
        previousResidual_[k] = residualEcho_[k];
        posterior_[k] = residualNow_[k] / (residualEcho_[k] + 1e-12f);
        // With a previous SNR of 2 and a posterior of 5 this is 0.9 · 2 + 0.1 · 4 = 2.2, and the
        // gain is 2.2 / 3.2 ≈ 0.69. Weighting the past heavily keeps the gain from jumping with
        // single frames.
        prior_[k] = snrWeight * previousSNR_[k] + newWeight * std::max(posterior_[k] - 1.0f, 0.0f);
        gain_[k] = std::max(prior_[k] / (prior_[k] + 1.0f), 0.05f);
        previousSNR_[k] = gain_[k] * gain_[k] * posterior_[k];
        yReal_[k] = yr * gain_[k];
        yImaginary_[k] = yi * gain_[k];
    }
}

} // namespace corvanel
