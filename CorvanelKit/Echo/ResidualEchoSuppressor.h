#pragma once

#include "CorvanelKit/Echo/FrameQueue.h"
#include "CorvanelKit/Echo/OverlapAdd.h"
#include "CorvanelKit/Echo/SpectralTransform.h"

#include <span>
#include <utility>
#include <vector>

namespace corvanel {

// Removes what is left of the far side's echo after the linear estimate was subtracted from the
// microphone. Per bin it learns, with smoothed cross spectra, how much of the residual follows the echo
// estimate and how much follows the far signal itself, over-estimates that power four times, holds its
// peaks with a decay of 24 dB/s, and turns residual over echo into a decision-directed gain floored at
// −26 dB. The regularizers added to its divisors come from the long-term mean spectra that the
// `ReferenceMeter` measured in a pass before, so that quiet bins of a weak echo are not divided by noise.
//
// Length-preserving and without delay, as the noise suppressor. One stream per instance, one thread.
class ResidualEchoSuppressor {
public:
    static constexpr std::size_t bins = SpectralTransform::bins;

    // The mean power spectra of the echo estimate and of the far signal over the whole track, 513 values
    // each.
    class ReferenceMeter {
    public:
        ReferenceMeter();
        void add(std::span<const float> echo, std::span<const float> far);
        // (echo, far): the sums divided by the number of frames; zeros when no frame was completed.
        std::pair<std::vector<float>, std::vector<float>> finish();

    private:
        void addBatches();

        SpectralTransform transform_;
        FrameQueue echoFrames_;
        FrameQueue farFrames_;
        std::vector<float> echoBatch_;
        std::vector<float> farBatch_;
        std::vector<double> echoSum_;
        std::vector<double> farSum_;
        std::vector<float> power_;
        std::int64_t frames_ = 0;
    };

    // `echoSpectrum` and `farSpectrum` hold at least 513 values (std::invalid_argument otherwise).
    ResidualEchoSuppressor(std::span<const float> echoSpectrum, std::span<const float> farSpectrum,
                           double sampleRate);

    // Three sample-aligned blocks of the same length (std::invalid_argument otherwise): the microphone
    // less the echo estimate, the estimate, and the far signal. Returns the cleaned residual ready so far.
    std::vector<float> process(std::span<const float> residual, std::span<const float> echo,
                               std::span<const float> far);
    std::vector<float> finish();

    // One frame on the spectra Y (residual), E (estimate) and X (far).
    void suppressFrame();

    float smoothing() const noexcept { return smoothing_; }
    float decay() const noexcept { return decay_; }
    float* y(bool imaginary) noexcept { return imaginary ? yImaginary_ : yReal_; }
    float* e(bool imaginary) noexcept { return imaginary ? eImaginary_ : eReal_; }
    float* x(bool imaginary) noexcept { return imaginary ? xImaginary_ : xReal_; }
    const float* following() const noexcept { return following_; }
    const float* followingFar() const noexcept { return followingFar_; }
    const float* residualEcho() const noexcept { return residualEcho_; }
    const float* posterior() const noexcept { return posterior_; }
    const float* gain() const noexcept { return gain_; }

private:
    SpectralTransform transform_;
    FrameQueue residualFrames_;
    FrameQueue echoFrames_;
    FrameQueue farFrames_;
    OverlapAdd output_;
    float smoothing_;
    float rest_;
    float decay_;
    std::vector<float> storage_;
    float *yReal_, *yImaginary_, *eReal_, *eImaginary_, *xReal_, *xImaginary_;
    float *productReal_, *productImaginary_, *echoNow_, *farNow_, *residualNow_, *following_, *followingFar_;
    float *residualEcho_, *posterior_, *prior_, *gain_, *scratch_;
    float *crossEchoReal_, *crossEchoImaginary_, *crossFarReal_, *crossFarImaginary_;
    float *echoPower_, *farPower_, *previousResidual_, *previousSNR_, *regularizeEcho_, *regularizeFar_;
};

} // namespace corvanel
