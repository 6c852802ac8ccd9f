/*
 * Applies a time shift while reading: the first read throws away what is to be skipped, then come
 * the leading zeros, then the source, with skip_ and leading_ holding what is still due between
 * calls.
 */
#include "CorvanelKit/Echo/AlignedSource.h"

#include <algorithm>

namespace corvanel {

AlignedSource::AlignedSource(std::unique_ptr<PlaybackSampleSource> source, std::int64_t skip, std::int64_t leading)
    : source_(std::move(source)), skip_(skip), leading_(leading) {}

std::vector<float> AlignedSource::read(std::int64_t count) {
    while (skip_ > 0) {
        const auto skipped = std::int64_t(source_->read(std::min<std::int64_t>(skip_, 65536)).size());
        // An empty read means the source has ended, so the rest of the skip is dropped; otherwise
        // the loop would never finish.
        skip_ = skipped == 0 ? 0 : skip_ - skipped;
    }
    const std::int64_t zeros = std::min(count, leading_);
    leading_ -= zeros;
    std::vector<float> samples(std::size_t(std::max<std::int64_t>(zeros, 0)), 0.0f);
    if (zeros < count) {
        const std::vector<float> more = source_->read(count - zeros);
        samples.insert(samples.end(), more.begin(), more.end());
    }
    // Fills up a short read from the source with zeros.
    samples.resize(std::size_t(std::max<std::int64_t>(count, 0)), 0.0f);
    return samples;
}

} // namespace corvanel
