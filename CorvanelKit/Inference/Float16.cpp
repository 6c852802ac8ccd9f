#include "CorvanelKit/Inference/Float16.h"

#include <bit>
#include <cstring>

namespace corvanel {

float Float16::toFloat(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    std::uint32_t mantissa = h & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the mantissa up until its leading one becomes the implicit bit.
        std::uint32_t e = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t Float16::fromFloat(float value) {
    const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = std::uint16_t((f >> 16) & 0x8000u);
    const std::uint32_t absolute = f & 0x7FFFFFFFu;
    if (absolute >= 0x7F800000u) // infinity or NaN
        return std::uint16_t(sign | 0x7C00u | (absolute > 0x7F800000u ? 0x200u : 0u));
    if (absolute >= 0x477FF000u) // rounds to beyond 65504
        return std::uint16_t(sign | 0x7C00u);
    if (absolute < 0x38800000u) {
        // Subnormal or zero in half precision: scale into the 10-bit mantissa with round to nearest even.
        if (absolute < 0x33000000u)
            return sign;
        const std::uint32_t exponent = absolute >> 23;
        const std::uint32_t mantissa = (absolute & 0x7FFFFFu) | 0x800000u;
        const std::uint32_t shift = 126 - exponent; // 14 .. 24
        std::uint32_t result = mantissa >> shift;
        const std::uint32_t remainder = mantissa & ((1u << shift) - 1);
        const std::uint32_t half = 1u << (shift - 1);
        if (remainder > half || (remainder == half && (result & 1u)))
            ++result;
        return std::uint16_t(sign | result);
    }
    std::uint32_t result = ((absolute >> 13) - (112u << 10));
    const std::uint32_t remainder = absolute & 0x1FFFu;
    if (remainder > 0x1000u || (remainder == 0x1000u && (result & 1u)))
        ++result; // may carry into the exponent, which is the right rounding
    return std::uint16_t(sign | result);
}

} // namespace corvanel
