#pragma once

#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace corvanel {

// One buffer of captured audio with the host time of its first frame. The buffer is shared, not copied,
// as the chunk travels from the capture thread to the writer and the live consumers; nobody changes it
// once it is handed on.
struct AudioChunk {
    std::shared_ptr<platform::PcmBuffer> buffer;
    std::uint64_t hostTime = 0;

    double duration() const { return duration(*buffer); }

    // Frame length ÷ sample rate.
    static double duration(const platform::PcmBuffer& buffer);
    // The largest root-mean-square value over the buffer's channels, capped at 1; 0 without frames.
    static float level(const platform::PcmBuffer& buffer);
    // The host time just past the buffer's last frame.
    static std::uint64_t endHostTime(const platform::PcmBuffer& buffer, std::uint64_t hostTime);
    // The frames of a chunk that lie before host time `t`: 0 when t is not after the chunk's start,
    // else rounded from the seconds between them, at most the frame length.
    static std::uint32_t framesBefore(std::uint64_t t, std::uint64_t chunkHostTime, std::uint32_t frameLength,
                                      double sampleRate);
    // The part of the chunk inside [windowStart, windowEnd) as a new buffer, or none when no whole frame
    // lies inside.
    static std::optional<AudioChunk> trimmed(std::uint64_t windowStart, std::uint64_t windowEnd,
                                             const platform::PcmBuffer& buffer, std::uint64_t hostTime);
    // Zeros of that duration in that format (float formats only); none for no frames or more frames than
    // one buffer can count.
    static std::optional<AudioChunk> silence(const platform::AudioFormat& format, std::uint64_t hostTime,
                                             double seconds);
};

} // namespace corvanel
