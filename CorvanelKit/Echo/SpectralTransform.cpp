/*
 * Moves frames between time and frequency through a packed real FFT, applying the window in both
 * directions. `forward` and `inverse` share the packed arrays and overwrite them, so a spectrum
 * lasts only in the caller's arrays. Adding up the overlapping outputs of `inverse` is also left
 * to the caller.
 */
#include "CorvanelKit/Echo/SpectralTransform.h"

#include "CorvanelKit/Echo/FrameQueue.h"

#include <cmath>
#include <numbers>

namespace corvanel {

SpectralTransform::SpectralTransform() : fft_(size) {
    // Samples 512 apart get the sine and cosine of one angle; after both windowings their squares
    // add up to 1.
    for (std::size_t i = 0; i < size; ++i)
        window_[i] = float(std::sin(std::numbers::pi * double(i) / double(size)));
    packedReal_.fill(0);
    packedImaginary_.fill(0);
}

void SpectralTransform::forward(FrameQueue& queue, float* real, float* imaginary) {
    const float* samples = queue.front();
    for (std::size_t i = 0; i < size; ++i)
        windowed_[i] = samples[i] * window_[i];
    queue.start += hop;
    fft_.forward(windowed_, packedReal_, packedImaginary_);
    for (std::size_t k = 0; k < hop; ++k) {
        real[k] = packedReal_[k];
        imaginary[k] = packedImaginary_[k];
    }
    real[hop] = packedImaginary_[0]; // the packed form keeps the Nyquist bin in the first imaginary slot
    imaginary[0] = 0;
    imaginary[hop] = 0;
}

void SpectralTransform::inverse(const float* real, const float* imaginary, float* destination) {
    for (std::size_t k = 0; k < hop; ++k) {
        packedReal_[k] = real[k];
        packedImaginary_[k] = imaginary[k];
    }
    // Must follow the loop, as it replaces the value just copied from `imaginary[0]`.
    packedImaginary_[0] = real[hop];
    fft_.inverse(packedReal_, packedImaginary_, time_);
    constexpr float scale = 1.0f / 2048.0f;
    for (std::size_t i = 0; i < size; ++i)
        destination[i] = time_[i] * scale * window_[i];
}

} // namespace corvanel
