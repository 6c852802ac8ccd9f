#pragma once

#include <cstdint>

namespace corvanel {

// IEEE half precision, the storage type of the scales and biases of quantized weights and of many weight files.
struct Float16 {
    static float toFloat(std::uint16_t bits);
    // Rounds to nearest, ties to even; overflow gives infinity, NaN stays NaN.
    static std::uint16_t fromFloat(float value);
};

} // namespace corvanel
