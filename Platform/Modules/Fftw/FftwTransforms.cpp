#include "Platform/Dsp/FourierTransforms.h"

#include <algorithm>
#include <fftw3.h>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace corvanel::platform {
namespace {

// FFTW's planner keeps global state: making and destroying plans must never run on two threads at once,
// while executing plans may. Every FFTW plan of the process is made and destroyed under this lock, and the
// record of measured plans imported under it.
std::mutex plannerMutex;
// Guarded by the planner lock.
bool wisdomImported = false;

struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    bool measured = false;
};

// Plans of every size in use, made on first need and kept for the process: the cancellers make
// transforms of the same few sizes again and again. Executed through FFTW's new-array interface on each
// object's own buffers, which fftwf_alloc aligns as the planning buffers were. Guarded by the planner lock.
Plans plansFor(std::size_t size) {
    std::lock_guard lock(plannerMutex);
    static auto* cache = new std::map<std::size_t, Plans>();
    auto found = cache->find(size);
    if (found != cache->end())
        return found->second;
    float* samples = fftwf_alloc_real(size);
    fftwf_complex* bins = fftwf_alloc_complex(size / 2 + 1);
    Plans plans;
    if (samples && bins && wisdomImported) {
        // Only from the imported record: measuring here would take minutes.
        plans.forward = fftwf_plan_dft_r2c_1d(int(size), samples, bins, FFTW_WISDOM_ONLY | FFTW_PATIENT);
        plans.inverse = fftwf_plan_dft_c2r_1d(int(size), bins, samples, FFTW_WISDOM_ONLY | FFTW_PATIENT);
        plans.measured = plans.forward && plans.inverse;
        if (!plans.measured) {
            if (plans.forward)
                fftwf_destroy_plan(plans.forward);
            if (plans.inverse)
                fftwf_destroy_plan(plans.inverse);
            plans = {};
        }
    }
    if (samples && bins && !plans.measured) {
        plans.forward = fftwf_plan_dft_r2c_1d(int(size), samples, bins, FFTW_ESTIMATE);
        plans.inverse = fftwf_plan_dft_c2r_1d(int(size), bins, samples, FFTW_ESTIMATE);
    }
    fftwf_free(samples);
    fftwf_free(bins);
    if (!plans.forward || !plans.inverse) {
        if (plans.forward)
            fftwf_destroy_plan(plans.forward);
        if (plans.inverse)
            fftwf_destroy_plan(plans.inverse);
        throw std::runtime_error("FFTW could not plan a real transform of " + std::to_string(size) +
                                 " points");
    }
    cache->emplace(size, plans);
    return plans;
}

// RealFFT's packed layout and scaling over FFTW's half spectrum.
class Packed final : public RealFFT::Engine {
public:
    explicit Packed(std::size_t size) : size_(size), plans_(plansFor(size)) {
        samples_ = fftwf_alloc_real(size);
        bins_ = fftwf_alloc_complex(size / 2 + 1);
        if (!samples_ || !bins_) {
            fftwf_free(samples_);
            fftwf_free(bins_);
            throw std::bad_alloc();
        }
    }
    ~Packed() override {
        fftwf_free(samples_);
        fftwf_free(bins_);
    }

    bool measured() const noexcept override { return plans_.measured; }

    void forward(std::span<const float> signal, std::span<float> real, std::span<float> imaginary) override {
        const std::size_t n = std::min(size_, signal.size());
        std::copy_n(signal.begin(), n, samples_);
        std::fill(samples_ + n, samples_ + size_, 0.0f);
        fftwf_execute_dft_r2c(plans_.forward, samples_, bins_);
        const std::size_t h = size_ / 2;
        real[0] = 2 * bins_[0][0];
        imaginary[0] = 2 * bins_[h][0];
        for (std::size_t k = 1; k < h; ++k) {
            real[k] = 2 * bins_[k][0];
            imaginary[k] = 2 * bins_[k][1];
        }
    }

    void inverse(std::span<const float> real, std::span<const float> imaginary,
                 std::span<float> signal) override {
        const std::size_t h = size_ / 2;
        bins_[0][0] = real[0];
        bins_[0][1] = 0;
        bins_[h][0] = imaginary[0];
        bins_[h][1] = 0;
        for (std::size_t k = 1; k < h; ++k) {
            bins_[k][0] = real[k];
            bins_[k][1] = imaginary[k];
        }
        fftwf_execute_dft_c2r(plans_.inverse, bins_, samples_);
        std::copy_n(samples_, std::min(size_, signal.size()), signal.begin());
    }

private:
    std::size_t size_;
    Plans plans_;
    float* samples_ = nullptr;
    fftwf_complex* bins_ = nullptr;
};

// A plan of its own, by estimate: RealFourierTransform's lengths are few and not powers of two.
class Unscaled final : public RealFourierTransform::Engine {
public:
    explicit Unscaled(std::size_t length) : length_(length) {
        input_ = fftwf_alloc_real(length);
        output_ = fftwf_alloc_complex(length / 2 + 1);
        if (input_ && output_) {
            std::lock_guard lock(plannerMutex);
            plan_ = fftwf_plan_dft_r2c_1d(int(length), input_, output_, FFTW_ESTIMATE);
        }
        if (!plan_) {
            fftwf_free(input_);
            fftwf_free(output_);
            throw std::runtime_error("FFTW could not plan a real transform of " + std::to_string(length) +
                                     " samples");
        }
    }
    ~Unscaled() override {
        {
            std::lock_guard lock(plannerMutex);
            fftwf_destroy_plan(plan_);
        }
        fftwf_free(input_);
        fftwf_free(output_);
    }

    std::span<const std::complex<float>> forward(std::span<const float> signal) override {
        std::copy(signal.begin(), signal.end(), input_);
        fftwf_execute(plan_);
        // fftwf_complex is float[2], laid out as std::complex<float>.
        return {reinterpret_cast<const std::complex<float>*>(output_), length_ / 2 + 1};
    }

private:
    std::size_t length_;
    float* input_ = nullptr;
    fftwf_complex* output_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

class Fftw final : public FourierTransforms {
public:
    std::unique_ptr<RealFFT::Engine> packed(std::size_t size) override {
        return std::make_unique<Packed>(size);
    }
    std::unique_ptr<RealFourierTransform::Engine> unscaled(std::size_t length) override {
        return std::make_unique<Unscaled>(length);
    }
    bool importWisdom(const std::filesystem::path& path) override {
        std::lock_guard lock(plannerMutex);
        if (!fftwf_import_wisdom_from_filename(path.c_str()))
            return false;
        wisdomImported = true;
        return true;
    }
};

} // namespace
} // namespace corvanel::platform

// The module's one entry: FourierTransforms::shared opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::FourierTransforms*
corvanel_fourier_transforms() {
    static corvanel::platform::Fftw transforms;
    return &transforms;
}
