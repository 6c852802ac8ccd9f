/*
 * Joins half-overlapping frames into a continuous stream and keeps the counts that make its length
 * match the input. emit runs once per frame, settle at the end of each call, and trimFlush once
 * after the flush.
 */
#include "CorvanelKit/Echo/OverlapAdd.h"

#include <algorithm>

namespace corvanel {

void OverlapAdd::emit(SpectralTransform& transform, const float* real, const float* imaginary,
                      std::vector<float>& output) {
    constexpr std::size_t hop = SpectralTransform::hop;
    transform.inverse(real, imaginary, frame.data());
    for (std::size_t i = 0; i < SpectralTransform::size; ++i)
        overlap[i] += frame[i];
    // The first half has now had both its frames; the second half still waits for the next one.
    output.insert(output.end(), overlap.begin(), overlap.begin() + hop);
    std::copy(overlap.begin() + hop, overlap.end(), overlap.begin());
    std::fill(overlap.begin() + hop, overlap.end(), 0.0f);
}

void OverlapAdd::settle(std::vector<float>& output) {
    const auto dropped = std::min<std::int64_t>(std::int64_t(output.size()), leadIn);
    output.erase(output.begin(), output.begin() + dropped);
    leadIn -= dropped;
    emitted += std::int64_t(output.size());
}

void OverlapAdd::trimFlush(std::vector<float>& output) {
    received -= std::int64_t(SpectralTransform::size);
    if (emitted > received) {
        // With 1000 samples in and 1024 out after the flush, 24 are cut.
        const auto excess = std::min<std::int64_t>(emitted - received, std::int64_t(output.size()));
        output.resize(output.size() - std::size_t(excess));
        emitted -= excess;
    }
}

} // namespace corvanel
