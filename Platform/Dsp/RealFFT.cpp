/*
 * Checks the size of a transform, obtains its engine from the FFTW module and multiplies packed
 * spectra. The products are plain loops that need neither an engine nor FFTW.
 */
#include "Platform/Dsp/RealFFT.h"

#include "Platform/Dsp/FourierTransforms.h"

#include <stdexcept>
#include <string>

namespace corvanel::platform {

RealFFT::RealFFT(std::size_t size) : size_(size), log2n_(0) {
    // A power of two has a single bit set, so clearing the lowest bit leaves zero: 8 & 7 is 0, but
    // 12 & 11 is 8. A bad size is refused before FFTW is loaded.
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("a real FFT needs a power of two of at least 2 points, not " + std::to_string(size));
    // Counts the doublings up to size: 512 gives 9.
    while ((std::size_t(1) << log2n_) < size)
        ++log2n_;
    engine_ = FourierTransforms::shared().packed(size);
    measured_ = engine_->measured();
}

RealFFT::~RealFFT() = default;

void RealFFT::multiply(const float* aReal, const float* aImaginary, const float* bReal, const float* bImaginary,
                       float* outReal, float* outImaginary, std::size_t count) {
    // The first pair is handled outside the loop and would be read even for an empty spectrum.
    if (count == 0)
        return;
    const float dc = aReal[0] * bReal[0];
    const float nyquist = aImaginary[0] * bImaginary[0];
    for (std::size_t k = 1; k < count; ++k) {
        // Both parts are computed before either is stored, because the output may be an input:
        // storing re first would change the aReal[k] that im needs.
        const float re = aReal[k] * bReal[k] - aImaginary[k] * bImaginary[k];
        const float im = aReal[k] * bImaginary[k] + aImaginary[k] * bReal[k];
        outReal[k] = re;
        outImaginary[k] = im;
    }
    outReal[0] = dc;
    outImaginary[0] = nyquist;
}

void RealFFT::multiplyConjugate(const float* aReal, const float* aImaginary, const float* bReal,
                                const float* bImaginary, float* outReal, float* outImaginary, std::size_t count) {
    if (count == 0)
        return;
    const float dc = aReal[0] * bReal[0];
    const float nyquist = aImaginary[0] * bImaginary[0];
    for (std::size_t k = 1; k < count; ++k) {
        // For 1 + 2i and 3 + 4i this gives 3 + 8 = 11 and, below, 6 - 4 = 2, so 11 + 2i. Swapping
        // a and b flips the sign of the imaginary part.
        const float re = aReal[k] * bReal[k] + aImaginary[k] * bImaginary[k];
        const float im = aImaginary[k] * bReal[k] - aReal[k] * bImaginary[k];
        outReal[k] = re;
        outImaginary[k] = im;
    }
    outReal[0] = dc;
    outImaginary[0] = nyquist;
}

} // namespace corvanel::platform
