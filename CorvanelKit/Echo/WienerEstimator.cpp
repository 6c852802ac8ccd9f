/*
 * Gathers the two correlations that a least-squares echo filter is solved from, for one window of
 * the microphone. `correlations` lays the system signal out in microphone time, blanks it where
 * nothing was recorded, gives up on windows with too little to learn from, and then gets both
 * results from products of spectra. The buffers sized in the constructor are reused on every call,
 * so each result is copied out before the next transform overwrites it.
 */
#include "CorvanelKit/Echo/WienerEstimator.h"

#include "CorvanelKit/Echo/EchoSignal.h"

#include <algorithm>
#include <bit>

namespace corvanel {

namespace {
std::size_t transformSizeFor(std::size_t windowLength, std::size_t filterLength) {
    // The autocorrelation sets the need: count + L − 1 system samples shifted by up to L − 1 must
    // not wrap around. A window of 1000 with 100 taps asks for 1200 and gets 2048.
    return std::max<std::size_t>(2, std::bit_ceil(windowLength + 2 * filterLength));
}
} // namespace

WienerEstimator::WienerEstimator(std::size_t windowLength, std::size_t filterLength)
    : windowLength_(windowLength), filterLength_(filterLength), fft_(transformSizeFor(windowLength, filterLength)) {
    const std::size_t n = fft_.size(), h = fft_.half();
    farBuffer_.assign(n, 0);
    for (auto* half : {&micReal_, &micImaginary_, &farReal_, &farImaginary_, &productReal_, &productImaginary_})
        half->assign(h, 0);
    correlation_.assign(filterLength, 0);
}

std::optional<WienerEstimator::Correlations>
WienerEstimator::correlations(std::span<const float> microphone, std::span<const float> system, std::int64_t offset,
                              std::int64_t start, std::int64_t end, std::int64_t baseLag,
                              const std::vector<bool>* recorded, std::int64_t leastValid) {
    const auto L = std::int64_t(filterLength_);
    const std::int64_t count = end - start;
    if (L >= count)
        return std::nullopt;
    // The window plus the L − 1 earlier samples that the later taps reach back to for its first
    // sample.
    const std::int64_t farCount = count + L - 1;

    // Entry j belongs to microphone time start − (L − 1) + j at the base lag.
    const std::int64_t farStart = start - (L - 1);
    EchoSignal::copyWithZeros(system, offset + farStart - baseLag,
                              std::span<float>(farBuffer_).first(std::size_t(farCount)));

    std::int64_t valid = count;
    if (recorded) {
        const auto frames = std::int64_t(recorded->size());
        const auto micLength = std::int64_t(microphone.size());
        // Frames are counted in microphone time from the lead-in, not from the window start,
        // because the lead-in has to be blanked too.
        const std::int64_t firstFrame = std::max<std::int64_t>(farStart, 0) / EchoSignal::frameLength;
        const std::int64_t lastFrame =
            std::min((end + EchoSignal::frameLength - 1) / EchoSignal::frameLength, frames);
        if (firstFrame >= lastFrame)
            return std::nullopt;
        valid = 0;
        for (std::int64_t frame = firstFrame; frame < lastFrame; ++frame) {
            const std::int64_t frameStart = frame * EchoSignal::frameLength;
            const std::int64_t frameEnd = frameStart + EchoSignal::frameLength;
            if ((*recorded)[std::size_t(frame)]) {
                // Only the part inside [start, end) counts. With 320-sample frames, start 400 and
                // end 1000, frame 0 adds nothing, frame 1 adds 240, frame 2 adds 320 and frame 3
                // adds 40.
                valid += std::max<std::int64_t>(0, std::min(frameEnd, end) - std::max(frameStart, start));
            } else {
                const std::int64_t from = std::max(frameStart, farStart);
                const std::int64_t to = std::min({frameEnd, end, micLength});
                for (std::int64_t sample = from; sample < to; ++sample)
                    farBuffer_[std::size_t(sample - farStart)] = 0;
            }
        }
        if (leastValid > 0 ? valid < leastValid : valid == 0)
            return std::nullopt;
    }

    // Four running sums, so that the additions need not wait on each other.
    double power[4] = {0, 0, 0, 0};
    const float* far = farBuffer_.data();
    std::int64_t j = 0;
    for (; j + 4 <= farCount; j += 4)
        for (int lane = 0; lane < 4; ++lane)
            power[lane] += double(far[j + lane]) * far[j + lane];
    for (; j < farCount; ++j)
        power[0] += double(far[j]) * far[j];
    // The mean runs over the blanked samples as well, so a mostly blanked window can fail here
    // even if the rest is louder. The limit corresponds to an RMS of about 0.0003.
    if (((power[0] + power[1]) + (power[2] + power[3])) / double(farCount) <= 1e-7)
        return std::nullopt;

    // The transform pads both with zeros to its size.
    const std::size_t h = fft_.half();
    fft_.forward(microphone.subspan(std::size_t(start), std::size_t(count)), micReal_, micImaginary_);
    fft_.forward(std::span<const float>(farBuffer_).first(std::size_t(farCount)), farReal_, farImaginary_);

    Correlations result;
    result.validSamples = valid;
    result.cross.resize(std::size_t(L));
    result.autocorrelation.resize(std::size_t(L));

    // far × conj(mic): lag L − 1 − i of the circular correlation is tap i's cross term.
    platform::RealFFT::multiplyConjugate(farReal_.data(), farImaginary_.data(), micReal_.data(), micImaginary_.data(),
                                         productReal_.data(), productImaginary_.data(), h);
    // Only the first L lags are read.
    const auto lags = std::span<float>(correlation_).first(std::size_t(L));
    fft_.inverse(productReal_, productImaginary_, lags);
    // Since the system buffer starts L − 1 samples early, the lags come out reversed: with L = 4,
    // tap 0 is lag 3 and tap 3 is lag 0.
    for (std::int64_t i = 0; i < L; ++i)
        result.cross[std::size_t(i)] = correlation_[std::size_t(L - 1 - i)];

    // Slot 0 packs two real bins, DC and Nyquist, so each is squared by itself; the formula of the
    // loop would add them together. The other bins hold a power spectrum, whose imaginary part is
    // zero.
    productReal_[0] = farReal_[0] * farReal_[0];
    productImaginary_[0] = farImaginary_[0] * farImaginary_[0];
    for (std::size_t k = 1; k < h; ++k) {
        productReal_[k] = farReal_[k] * farReal_[k] + farImaginary_[k] * farImaginary_[k];
        productImaginary_[k] = 0;
    }
    fft_.inverse(productReal_, productImaginary_, lags);
    for (std::int64_t i = 0; i < L; ++i)
        result.autocorrelation[std::size_t(i)] = correlation_[std::size_t(i)];
    return result;
}

} // namespace corvanel
