/*
 * Measures PCM buffers and makes new chunks from them: a piece cut to a window of host time, or a
 * stretch of silence. `trimmed` turns both window edges into frame offsets through `framesBefore`
 * and copies the frames between them, leaving the input buffer unchanged.
 */
#include "CorvanelKit/Capture/AudioChunk.h"

#include "Platform/Audio/HostTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvanel {

using platform::AudioFormat;
using platform::HostTime;
using platform::PcmBuffer;

double AudioChunk::duration(const PcmBuffer& buffer) { return buffer.duration(); }

// Root mean square of the loudest channel, capped at 1. Samples 0.5 and -0.5 give 0.5 even if the
// other channel is silent, where an average over channels would lower it.
float AudioChunk::level(const PcmBuffer& buffer) {
    const std::uint32_t frames = buffer.frameLength();
    const std::uint32_t channels = buffer.format().channelCount;
    if (frames == 0 || channels == 0)
        return 0;
    const std::uint32_t stride = buffer.samplesPerFrameInBlock();
    double loudest = 0;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        // Interleaved samples share block 0, so a channel starts at its own index there and the
        // stride skips the others.
        const float* data = buffer.format().interleaved ? buffer.channelData(0) + channel : buffer.channelData(channel);
        if (!data)
            return 0;
        double sum = 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double sample = data[static_cast<std::size_t>(i) * stride];
            sum += sample * sample;
        }
        loudest = std::max(loudest, std::sqrt(sum / frames));
    }
    return static_cast<float>(std::min(loudest, 1.0));
}

std::uint64_t AudioChunk::endHostTime(const PcmBuffer& buffer, std::uint64_t hostTime) {
    return hostTime + HostTime::ticks(buffer.duration());
}

std::uint32_t AudioChunk::framesBefore(std::uint64_t t, std::uint64_t chunkHostTime, std::uint32_t frameLength,
                                       double sampleRate) {
    // Times are unsigned, so subtracting a later chunk time would wrap to a huge value.
    if (t <= chunkHostTime)
        return 0;
    const double frames = std::round(sampleRate * HostTime::seconds(t - chunkHostTime));
    // Clamped while still a double, since converting an out-of-range value is undefined. At 48000
    // Hz, 10 ms past the start gives 480, or `frameLength` if that is smaller.
    return frames >= frameLength ? frameLength : static_cast<std::uint32_t>(frames);
}

std::optional<AudioChunk> AudioChunk::trimmed(std::uint64_t windowStart, std::uint64_t windowEnd,
                                              const PcmBuffer& buffer, std::uint64_t hostTime) {
    const double rate = buffer.format().sampleRate;
    // Both edges round the same way, so two windows that share an edge neither repeat nor lose a
    // frame of this buffer.
    const std::uint32_t first = framesBefore(windowStart, hostTime, buffer.frameLength(), rate);
    const std::uint32_t last = framesBefore(windowEnd, hostTime, buffer.frameLength(), rate);
    // Holds when the window misses the buffer, is empty or is reversed.
    if (first >= last)
        return std::nullopt;
    const std::uint32_t count = last - first;
    auto part = std::make_shared<PcmBuffer>(buffer.format(), count);
    part->setFrameLength(count);
    const std::uint32_t stride = buffer.samplesPerFrameInBlock();
    for (std::uint32_t block = 0; block < buffer.blockCount(); ++block)
        std::memcpy(part->channelData(block), buffer.channelData(block) + static_cast<std::size_t>(first) * stride,
                    static_cast<std::size_t>(count) * stride * sizeof(float));
    // Rounding may place the first frame slightly before the window; the later time keeps the
    // chunk from starting ahead of it.
    const std::uint64_t start = std::max(windowStart, hostTime + HostTime::ticks(first / rate));
    return AudioChunk{std::move(part), start};
}

std::optional<AudioChunk> AudioChunk::silence(const AudioFormat& format, std::uint64_t hostTime, double seconds) {
    if (!format.isUsableFloat() || !std::isfinite(seconds))
        return std::nullopt;
    const double frames = std::round(seconds * format.sampleRate);
    // Rejects negative lengths and those that round to no frames, and checks the upper limit
    // before the conversion to 32 bits.
    if (!(frames > 0) || frames > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    auto buffer = std::make_shared<PcmBuffer>(format, static_cast<std::uint32_t>(frames));
    buffer->setFrameLength(static_cast<std::uint32_t>(frames));
    return AudioChunk{std::move(buffer), hostTime};
}

} // namespace corvanel
