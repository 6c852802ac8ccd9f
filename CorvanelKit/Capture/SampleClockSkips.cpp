/*
 * Compares where each buffer starts on the sample clock with where the previous one ended, and
 * words the tally.
 */
#include "CorvanelKit/Capture/SampleClockSkips.h"

#include <cmath>
#include <cstdio>

namespace corvanel {

void SampleClockSkips::note(std::optional<double> sampleTime, long frameCount, double sampleRate) {
    if (!sampleTime || !std::isfinite(*sampleTime) || !(sampleRate > 0)) {
        next.reset();
        return;
    }
    if (next) {
        double jump = std::fabs(*sampleTime - *next);
        // Half a frame of tolerance absorbs rounding: with 480 expected at 48000 Hz, 480.3 passes,
        // while 960 counts as a 10 ms skip.
        if (jump > 0.5) {
            ++count;
            if (jump / sampleRate > largest)
                largest = jump / sampleRate;
        }
    }
    next = *sampleTime + static_cast<double>(frameCount);
}

std::string SampleClockSkips::summary() const {
    if (count == 0)
        return "never";
    char text[80];
    std::snprintf(text, sizeof text, "%d times, the largest %.1f ms", count, largest * 1000);
    return text;
}

} // namespace corvanel
