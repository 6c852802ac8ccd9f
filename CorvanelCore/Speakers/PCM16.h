#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanel::PCM16 {

// Writes `count` 16-bit samples (destination stride 1) from float samples read every `stride` elements:
// each is scaled by 32768, clipped to the 16-bit range and rounded to the nearest integer, so 1.0 becomes
// 32767 and -1.0 becomes -32768. Nothing happens for a count of 0 or less.
void quantize(const float* source, std::ptrdiff_t stride, std::ptrdiff_t count, std::int16_t* into);

} // namespace corvanel::PCM16
