#pragma once

#include <optional>
#include <string>

namespace corvanel {

// Counts the places where a source's sample clock jumps instead of running on from the previous buffer.
struct SampleClockSkips {
    // The sample time at which the next buffer should begin; absent at the start and after the clock
    // became unusable.
    std::optional<double> next;
    int count = 0;
    // The largest skip, in seconds.
    double largest = 0;

    void note(std::optional<double> sampleTime, long frameCount, double sampleRate);
    // "never", or "%d times, the largest %.1f ms".
    std::string summary() const;
};

} // namespace corvanel
