#include "Platform/Audio/PcmBuffer.h"

#include <algorithm>
#include <stdexcept>

namespace corvanel::platform {

PcmBuffer::PcmBuffer(AudioFormat format, std::uint32_t frameCapacity) : format_(format), frameCapacity_(frameCapacity) {
    if (!format_.isUsableFloat())
        throw std::invalid_argument("a PCM buffer needs a float format with a positive rate and channels");
    samples_.assign(static_cast<std::size_t>(frameCapacity_) * format_.channelCount, 0.0f);
}

void PcmBuffer::setFrameLength(std::uint32_t frames) noexcept { frameLength_ = std::min(frames, frameCapacity_); }

double PcmBuffer::duration() const noexcept { return frameLength_ / format_.sampleRate; }

float* PcmBuffer::channelData(std::uint32_t channel) noexcept {
    if (format_.interleaved)
        return channel == 0 ? samples_.data() : nullptr;
    return channel < format_.channelCount ? samples_.data() + static_cast<std::size_t>(channel) * frameCapacity_
                                          : nullptr;
}

const float* PcmBuffer::channelData(std::uint32_t channel) const noexcept {
    return const_cast<PcmBuffer*>(this)->channelData(channel);
}

} // namespace corvanel::platform
