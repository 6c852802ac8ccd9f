#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace corvanel::platform {

// The real FFT of N points (a power of two) in the packed layout and scaling that the echo cancellers'
// formulas assume, which differ from a textbook DFT:
//
// - Packed spectrum: two halves of N/2 floats, `real` and `imaginary`. For bins k = 1 … N/2 − 1,
//   real[k] + i·imaginary[k] = 2·X[k], where X[k] = Σ x[t]·e^(−2πi·k·t/N). The first pair holds the two
//   real-valued bins: real[0] = 2·X[0] (DC) and imaginary[0] = 2·X[N/2] (Nyquist).
// - The inverse takes a packed spectrum to N samples without any 1/N: the packed P gives
//   Σ_k P[k]·e^(+2πi·k·t/N) over the whole (conjugate-symmetric) spectrum. So inverse(forward(x)) is 2N·x,
//   and the inverse of the product of two forward transforms is 4N times their circular convolution (or,
//   with one factor conjugated, their circular correlation).
//
// Products in this layout multiply bins 1 … N/2 − 1 as complex numbers and the first pair component by
// component (DC by DC, Nyquist by Nyquist), since both are real: `multiply` and `multiplyConjugate`.
//
// One object serves one thread at a time; separate objects may run side by side. The FFTW plans behind it
// are made once per size for the whole process, under the lock that every FFTW planner call of the
// process takes, so making a RealFFT of a size already in use is cheap. They come from FFTW's record of
// plans measured on this computer when the process imported one that holds the size (FftwWisdom), else
// from FFTW's estimate. FFTW is loaded with its module at the first RealFFT (FourierTransforms).
class RealFFT {
public:
    // Throws std::invalid_argument when `size` is not a power of two of at least 2, std::runtime_error
    // when FFTW cannot be loaded or cannot plan it.
    explicit RealFFT(std::size_t size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    std::size_t size() const noexcept { return size_; }
    std::size_t half() const noexcept { return size_ / 2; }
    std::size_t log2n() const noexcept { return log2n_; }
    // Whether the plans came from an imported record of measured plans (FftwWisdom) rather than estimates.
    bool measured() const noexcept { return measured_; }

    // The packed spectrum of the first min(N, signal.size()) samples, zero beyond them. `real` and
    // `imaginary` hold at least half() floats each; only their first half() are written.
    void forward(std::span<const float> signal, std::span<float> real, std::span<float> imaginary) {
        engine_->forward(signal, real, imaginary);
    }

    // The first min(N, signal.size()) of the N samples of a packed spectrum of half() floats per half:
    // correlations that read only their first lags need not copy the rest out.
    void inverse(std::span<const float> real, std::span<const float> imaginary, std::span<float> signal) {
        engine_->inverse(real, imaginary, signal);
    }

    // out = a × b and out = a × conj(b) in the packed layout, over `count` floats per half (half() of the
    // transform that made them). `out` may be one of the inputs.
    static void multiply(const float* aReal, const float* aImaginary, const float* bReal, const float* bImaginary,
                         float* outReal, float* outImaginary, std::size_t count);
    static void multiplyConjugate(const float* aReal, const float* aImaginary, const float* bReal,
                                  const float* bImaginary, float* outReal, float* outImaginary, std::size_t count);

    // One object's transforms in the module, on buffers of its own: forward and inverse as above, for
    // spans the caller checked.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual bool measured() const noexcept = 0;
        virtual void forward(std::span<const float> signal, std::span<float> real,
                             std::span<float> imaginary) = 0;
        virtual void inverse(std::span<const float> real, std::span<const float> imaginary,
                             std::span<float> signal) = 0;
    };

private:
    std::size_t size_;
    std::size_t log2n_;
    std::unique_ptr<Engine> engine_;
    bool measured_ = false;
};

} // namespace corvanel::platform
