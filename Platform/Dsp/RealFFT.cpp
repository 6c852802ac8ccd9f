#include "Platform/Dsp/RealFFT.h"

#include "Platform/Dsp/FftwPlanner.h"
#include "Platform/Dsp/FftwWisdom.h"

#include <algorithm>
#include <fftw3.h>
#include <map>
#include <stdexcept>
#include <string>

namespace corvanel::platform {

namespace {

struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    bool measured = false;
};

// Plans of every size in use, made on first need and kept for the process: the cancellers make
// transforms of the same few sizes again and again. Executed through FFTW's new-array interface on each
// object's own buffers, which fftwf_alloc aligns as the planning buffers were. Guarded by the planner lock.
Plans plansFor(std::size_t size) {
    std::lock_guard lock(fftwPlannerMutex());
    static auto* cache = new std::map<std::size_t, Plans>();
    auto found = cache->find(size);
    if (found != cache->end())
        return found->second;
    float* samples = fftwf_alloc_real(size);
    fftwf_complex* bins = fftwf_alloc_complex(size / 2 + 1);
    Plans plans;
    if (samples && bins && FftwWisdom::importedUnderPlannerLock()) {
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
        throw std::runtime_error("FFTW could not plan a real transform of " + std::to_string(size) + " points");
    }
    cache->emplace(size, plans);
    return plans;
}

} // namespace

RealFFT::RealFFT(std::size_t size) : size_(size), log2n_(0) {
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("a real FFT needs a power of two of at least 2 points, not " + std::to_string(size));
    while ((std::size_t(1) << log2n_) < size)
        ++log2n_;
    const Plans plans = plansFor(size);
    forwardPlan_ = plans.forward;
    inversePlan_ = plans.inverse;
    measured_ = plans.measured;
    samples_ = fftwf_alloc_real(size);
    bins_ = fftwf_alloc_complex(size / 2 + 1);
    if (!samples_ || !bins_) {
        fftwf_free(samples_);
        fftwf_free(static_cast<fftwf_complex*>(bins_));
        throw std::bad_alloc();
    }
}

RealFFT::~RealFFT() {
    fftwf_free(samples_);
    fftwf_free(static_cast<fftwf_complex*>(bins_));
}

void RealFFT::forward(std::span<const float> signal, std::span<float> real, std::span<float> imaginary) {
    const std::size_t n = std::min(size_, signal.size());
    std::copy_n(signal.begin(), n, samples_);
    std::fill(samples_ + n, samples_ + size_, 0.0f);
    auto* bins = static_cast<fftwf_complex*>(bins_);
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan_), samples_, bins);
    const std::size_t h = half();
    real[0] = 2 * bins[0][0];
    imaginary[0] = 2 * bins[h][0];
    for (std::size_t k = 1; k < h; ++k) {
        real[k] = 2 * bins[k][0];
        imaginary[k] = 2 * bins[k][1];
    }
}

void RealFFT::inverse(std::span<const float> real, std::span<const float> imaginary,
                      std::span<float> signal) {
    auto* bins = static_cast<fftwf_complex*>(bins_);
    const std::size_t h = half();
    bins[0][0] = real[0];
    bins[0][1] = 0;
    bins[h][0] = imaginary[0];
    bins[h][1] = 0;
    for (std::size_t k = 1; k < h; ++k) {
        bins[k][0] = real[k];
        bins[k][1] = imaginary[k];
    }
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan_), bins, samples_);
    std::copy_n(samples_, std::min(size_, signal.size()), signal.begin());
}

void RealFFT::multiply(const float* aReal, const float* aImaginary, const float* bReal, const float* bImaginary,
                       float* outReal, float* outImaginary, std::size_t count) {
    if (count == 0)
        return;
    const float dc = aReal[0] * bReal[0];
    const float nyquist = aImaginary[0] * bImaginary[0];
    for (std::size_t k = 1; k < count; ++k) {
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
        const float re = aReal[k] * bReal[k] + aImaginary[k] * bImaginary[k];
        const float im = aImaginary[k] * bReal[k] - aReal[k] * bImaginary[k];
        outReal[k] = re;
        outImaginary[k] = im;
    }
    outReal[0] = dc;
    outImaginary[0] = nyquist;
}

} // namespace corvanel::platform
