#pragma once

#include <cstdint>
#include <string>

namespace corvanel::platform {

// The shape of a stream of PCM samples. Mono counts as not interleaved, so that one buffer of one
// channel is described the same way whichever side made it.
struct AudioFormat {
    enum class SampleFormat { float32, int16, other };

    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    bool interleaved = false;
    SampleFormat commonFormat = SampleFormat::float32;

    static AudioFormat float32(double sampleRate, std::uint32_t channelCount, bool interleaved) {
        return {sampleRate, channelCount, channelCount > 1 && interleaved, SampleFormat::float32};
    }

    // A positive, finite rate, at least one channel and float samples: what the capture code can carry.
    bool isUsableFloat() const;
    // "48000.0Hz/2ch", the form the capture log lines print.
    std::string rateAndChannels() const;
    // "2 ch, 48000 Hz, Float32, interleaved": how error messages name a format.
    std::string description() const;

    bool operator==(const AudioFormat&) const = default;
};

// Whether a device that came back still delivers the format of the track it continues: the same rate,
// channel count, sample format and interleaving, exactly.
bool formatsMatch(const AudioFormat& a, const AudioFormat& b);

} // namespace corvanel::platform
