/*
 * Buffers samples in one flat vector with a read offset, and scans the waiting ones for runs of
 * zeros.
 */
#include "CorvanelKit/Echo/FrameQueue.h"

namespace corvanel {

// Erasing or growing the buffer invalidates pointers taken from front() earlier.
void FrameQueue::append(std::span<const float> samples) {
    if (start > 65536) {
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(start));
        start = 0;
    }
    buffer.insert(buffer.end(), samples.begin(), samples.end());
}

bool FrameQueue::hasZeroRun(std::size_t run) const {
    std::size_t current = 0;
    const float* samples = front();
    for (std::size_t i = 0; i < 1024; ++i) {
        current = samples[i] == 0.0f ? current + 1 : 0;
        if (current >= run)
            return true;
    }
    return false;
}

} // namespace corvanel
