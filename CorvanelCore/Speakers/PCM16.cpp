#include "CorvanelCore/Speakers/PCM16.h"

#include <algorithm>
#include <cmath>

namespace corvanel::PCM16 {

void quantize(const float* source, std::ptrdiff_t stride, std::ptrdiff_t count, std::int16_t* into) {
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        float scaled = source[i * stride] * 32768.0f;
        // A NaN would survive the clip and make the conversion undefined; silence is the safe reading.
        if (std::isnan(scaled))
            scaled = 0;
        scaled = std::clamp(scaled, -32768.0f, 32767.0f);
        into[i] = static_cast<std::int16_t>(std::nearbyint(scaled));
    }
}

} // namespace corvanel::PCM16
