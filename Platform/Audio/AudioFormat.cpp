#include "Platform/Audio/AudioFormat.h"

#include <cmath>
#include <cstdio>

namespace corvanel::platform {

bool AudioFormat::isUsableFloat() const {
    return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0 && commonFormat == SampleFormat::float32;
}

std::string AudioFormat::rateAndChannels() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.1fHz/%uch", sampleRate, static_cast<unsigned>(channelCount));
    return text;
}

bool formatsMatch(const AudioFormat& a, const AudioFormat& b) {
    return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.commonFormat == b.commonFormat &&
           a.interleaved == b.interleaved;
}

} // namespace corvanel::platform
