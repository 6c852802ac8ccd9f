/*
 * Checks, prints and compares the shapes of PCM streams.
 */
#include "Platform/Audio/AudioFormat.h"

#include <cmath>
#include <cstdio>

namespace corvanel::platform {

bool AudioFormat::isUsableFloat() const {
    // The sign test alone would let an infinite rate through.
    return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0 && commonFormat == SampleFormat::float32;
}

std::string AudioFormat::rateAndChannels() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.1fHz/%uch", sampleRate, static_cast<unsigned>(channelCount));
    return text;
}

std::string AudioFormat::description() const {
    char rate[32];
    // %g keeps six significant digits and drops trailing zeros: 44100.0 prints as "44100",
    // 192000.4 as "192000".
    std::snprintf(rate, sizeof rate, "%g", sampleRate);
    const char* sample = commonFormat == SampleFormat::float32 ? "Float32"
                         : commonFormat == SampleFormat::int16 ? "Int16"
                                                               : "other";
    std::string text = std::to_string(channelCount) + " ch, " + rate + " Hz, " + sample;
    if (interleaved)
        text += ", interleaved";
    return text;
}

bool formatsMatch(const AudioFormat& a, const AudioFormat& b) {
    // Rates are compared without a tolerance: 48000 and 47999.9 differ, and a NaN rate matches
    // nothing, itself included.
    return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.commonFormat == b.commonFormat &&
           a.interleaved == b.interleaved;
}

} // namespace corvanel::platform
