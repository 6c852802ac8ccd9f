#pragma once

#include "CorvanelCore/Library/PlaybackSampleSource.h"

#include <cstdint>
#include <memory>

namespace corvanel {

// A track shifted in time against the microphone: `skip` samples of the source thrown away first, or
// `leading` zeros put before it, and zeros after its end. Always answers a read of n with exactly n.
class AlignedSource : public PlaybackSampleSource {
public:
    AlignedSource(std::unique_ptr<PlaybackSampleSource> source, std::int64_t skip, std::int64_t leading);
    std::vector<float> read(std::int64_t count) override;

private:
    std::unique_ptr<PlaybackSampleSource> source_;
    std::int64_t skip_;
    std::int64_t leading_;
};

} // namespace corvanel
