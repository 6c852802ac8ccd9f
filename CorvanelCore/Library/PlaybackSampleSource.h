#pragma once

#include <cstdint>
#include <vector>

namespace corvanel {

// The pull interface through which the playback exporter takes its audio: each call answers up to
// `count` mono float samples at the exporter's rate, fewer only when the source has ended (an empty list
// at the end), and may throw the source's error. The exporter asks for at most 65,536 samples at a time.
// It lives beside the track reader, which answers it, so the exporter and its test sources share it.
class PlaybackSampleSource {
public:
    virtual ~PlaybackSampleSource() = default;
    virtual std::vector<float> read(std::int64_t count) = 0;
};

} // namespace corvanel
