#include "Platform/AudioFile/Resampler.h"

#include "Platform/AudioFile/SampleRateConverters.h"

#include <cmath>
#include <stdexcept>

namespace corvanel::platform {

Resampler::Resampler(double inputRate, double outputRate) : inputRate_(inputRate), outputRate_(outputRate) {
    if (!(inputRate > 0) || !(outputRate > 0) || !std::isfinite(inputRate) || !std::isfinite(outputRate))
        throw std::invalid_argument("sample rates must be positive");
    engine_ = SampleRateConverters::shared().create(inputRate, outputRate);
}

Resampler::~Resampler() = default;

} // namespace corvanel::platform
