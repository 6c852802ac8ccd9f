#include "Platform/Dsp/RealFourierTransform.h"

#include "Platform/Dsp/FourierTransforms.h"

#include <stdexcept>
#include <string>

namespace corvanel::platform {

RealFourierTransform::RealFourierTransform(std::size_t length) : length_(length) {
    if (length == 0)
        throw std::invalid_argument("a Fourier transform needs at least one sample");
    engine_ = FourierTransforms::shared().unscaled(length);
}

RealFourierTransform::~RealFourierTransform() = default;

std::span<const std::complex<float>> RealFourierTransform::forward(std::span<const float> signal) {
    if (signal.size() != length_)
        throw std::invalid_argument("a Fourier transform of " + std::to_string(length_) + " samples was given " +
                                    std::to_string(signal.size()));
    return engine_->forward(signal);
}

} // namespace corvanel::platform
