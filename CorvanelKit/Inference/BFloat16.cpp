/*
 * Converts between float32 and its upper sixteen bits by integer arithmetic on the bit patterns.
 */
#include "CorvanelKit/Inference/BFloat16.h"

#include <bit>

namespace corvanel {

float BFloat16::toFloat(std::uint16_t bits) { return std::bit_cast<float>(std::uint32_t(bits) << 16); }

std::uint16_t BFloat16::fromFloat(float value) {
    const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
    if ((f & 0x7FFFFFFFu) > 0x7F800000u)
        return std::uint16_t((f >> 16) | 0x40u);
    // Ties go to the even result: 0x3F818000 becomes 0x3F82, while 0x3F808000 stays 0x3F80.
    const std::uint32_t rounding = 0x7FFFu + ((f >> 16) & 1u);
    return std::uint16_t((f + rounding) >> 16);
}

} // namespace corvanel
