#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Small rules shared by the echo cancellers: reading a track with zeros outside it, the track offset in
// samples, quantiles and the cleaning of frame flags.
namespace corvanel::EchoSignal {

// Samples per analysis frame (20 ms at 16 kHz).
inline constexpr std::int64_t frameLength = 320;

// destination[j] = signal[from + j], zero where from + j lies outside the signal.
inline void copyWithZeros(std::span<const float> signal, std::int64_t from, std::span<float> destination) {
    const auto size = std::int64_t(signal.size());
    const auto count = std::int64_t(destination.size());
    const std::int64_t first = std::clamp<std::int64_t>(-from, 0, count);
    const std::int64_t last = std::clamp<std::int64_t>(size - from, first, count);
    std::fill(destination.begin(), destination.begin() + first, 0.0f);
    std::copy(signal.begin() + (from + first), signal.begin() + (from + last), destination.begin() + first);
    std::fill(destination.begin() + last, destination.end(), 0.0f);
}

// Seconds at a rate to whole samples, halves away from zero.
inline std::int64_t offsetSamples(double seconds, int rate) { return std::llround(seconds * double(rate)); }

// The element at index q × (count − 1), truncated and clamped, of the values sorted ascending; 0 for none.
float quantile(std::vector<float> values, double q);

// Sets every false flag between two true ones, from the left in one pass, then clears every run of true
// flags shorter than `run`.
void cleanRuns(std::vector<bool>& flags, std::size_t run);

} // namespace corvanel::EchoSignal
