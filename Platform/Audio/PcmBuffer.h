#pragma once

#include "Platform/Audio/AudioFormat.h"

#include <cstdint>
#include <vector>

namespace corvanel::platform {

// A buffer of 32-bit float PCM frames in one format, zero-filled when made. Interleaved buffers keep
// their samples frame by frame in one block; the others keep one block per channel, each `frameCapacity`
// long. Not thread-safe: one owner at a time, handed on whole.
class PcmBuffer {
public:
    // Throws std::invalid_argument for a format that is not usable float (see AudioFormat).
    PcmBuffer(AudioFormat format, std::uint32_t frameCapacity);

    const AudioFormat& format() const noexcept { return format_; }
    std::uint32_t frameCapacity() const noexcept { return frameCapacity_; }
    std::uint32_t frameLength() const noexcept { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames) noexcept;
    // Frame length ÷ sample rate.
    double duration() const noexcept;

    // Non-interleaved: the start of that channel's block. Interleaved: the one block (channel 0 only).
    float* channelData(std::uint32_t channel) noexcept;
    const float* channelData(std::uint32_t channel) const noexcept;
    // The number of blocks: 1 when interleaved, else the channel count.
    std::uint32_t blockCount() const noexcept { return format_.interleaved ? 1 : format_.channelCount; }
    // Samples per frame in one block: the channel count when interleaved, else 1.
    std::uint32_t samplesPerFrameInBlock() const noexcept { return format_.interleaved ? format_.channelCount : 1; }

private:
    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<float> samples_;
};

} // namespace corvanel::platform
