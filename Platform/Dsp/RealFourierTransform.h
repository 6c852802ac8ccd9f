#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace corvanel::platform {

// The discrete Fourier transform of a real signal of one fixed length n, unscaled: bin k is
// Σ x[t]·e^(−2πi·k·t/n) for k = 0 … n/2. Backed by FFTW in single precision, loaded with its module at the
// first transform made (FourierTransforms).
//
// One object serves one thread at a time; separate objects may be used side by side (planning, the one
// step FFTW does not allow on several threads at once, is serialised inside).
class RealFourierTransform {
public:
    // Throws std::invalid_argument for a length of 0, std::runtime_error when FFTW cannot be loaded or
    // cannot plan it.
    explicit RealFourierTransform(std::size_t length);
    ~RealFourierTransform();
    RealFourierTransform(const RealFourierTransform&) = delete;
    RealFourierTransform& operator=(const RealFourierTransform&) = delete;

    std::size_t length() const noexcept { return length_; }
    std::size_t bins() const noexcept { return length_ / 2 + 1; }

    // `signal` holds length() values; the result (bins() values) stays valid until the next call.
    // Throws std::invalid_argument for a signal of another length.
    std::span<const std::complex<float>> forward(std::span<const float> signal);

    // One object's transform in the module, on buffers of its own, for a signal of the checked length.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual std::span<const std::complex<float>> forward(std::span<const float> signal) = 0;
    };

private:
    std::size_t length_;
    std::unique_ptr<Engine> engine_;
};

} // namespace corvanel::platform
