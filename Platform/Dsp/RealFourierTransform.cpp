#include "Platform/Dsp/RealFourierTransform.h"

#include "Platform/Dsp/FftwPlanner.h"

#include <algorithm>
#include <fftw3.h>
#include <mutex>
#include <stdexcept>
#include <string>

namespace corvanel::platform {

std::mutex& fftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

RealFourierTransform::RealFourierTransform(std::size_t length) : length_(length) {
    if (length == 0)
        throw std::invalid_argument("a Fourier transform needs at least one sample");
    input_ = fftwf_alloc_real(length);
    auto* output = fftwf_alloc_complex(bins());
    output_ = output;
    if (input_ && output) {
        std::lock_guard lock(fftwPlannerMutex());
        plan_ = fftwf_plan_dft_r2c_1d(int(length), input_, output, FFTW_ESTIMATE);
    }
    if (!plan_) {
        fftwf_free(input_);
        fftwf_free(output);
        throw std::runtime_error("FFTW could not plan a real transform of " + std::to_string(length) + " samples");
    }
}

RealFourierTransform::~RealFourierTransform() {
    {
        std::lock_guard lock(fftwPlannerMutex());
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
    fftwf_free(input_);
    fftwf_free(static_cast<fftwf_complex*>(output_));
}

std::span<const std::complex<float>> RealFourierTransform::forward(std::span<const float> signal) {
    if (signal.size() != length_)
        throw std::invalid_argument("a Fourier transform of " + std::to_string(length_) + " samples was given " +
                                    std::to_string(signal.size()));
    std::copy(signal.begin(), signal.end(), input_);
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    // fftwf_complex is float[2], laid out as std::complex<float>.
    return {reinterpret_cast<const std::complex<float>*>(output_), bins()};
}

} // namespace corvanel::platform
