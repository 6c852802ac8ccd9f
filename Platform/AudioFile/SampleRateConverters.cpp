#include "Platform/AudioFile/SampleRateConverters.h"

#include "Platform/System/SharedModule.h"

#include <stdexcept>
#include <string>

namespace corvanel::platform {

SampleRateConverters& SampleRateConverters::shared() {
    return sharedModule<SampleRateConverters>(
        CORVANEL_SOXR_MODULE, "corvanel_sample_rate_converters", [](const char* reason) {
            return std::runtime_error(
                std::string("Audio can’t be converted to another sample rate because libsoxr couldn’t be "
                            "loaded. (") +
                reason + ")");
        });
}

} // namespace corvanel::platform
