#pragma once

#include <cstdint>

namespace corvanel {

// bfloat16: the upper half of a float32, the type the speech models were trained and published in.
struct BFloat16 {
    static float toFloat(std::uint16_t bits);
    // Rounds to nearest, ties to even; NaN stays a (quiet) NaN.
    static std::uint16_t fromFloat(float value);
    // The float32 nearest to `value` that bfloat16 can hold.
    static float round(float value) { return toFloat(fromFloat(value)); }
};

} // namespace corvanel
