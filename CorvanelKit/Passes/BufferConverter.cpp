#include "CorvanelKit/Passes/BufferConverter.h"

#include "Platform/AudioFile/Resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace corvanel {

using platform::AudioFormat;
using platform::PcmBuffer;

// From one input format to one target: which input channel feeds each output channel, and one resampler
// per output channel when the rates differ.
struct BufferConverter::Converter {
    AudioFormat target;
    std::vector<std::uint32_t> channelMap;
    std::vector<std::unique_ptr<platform::Resampler>> resamplers;
    std::vector<float> input;
    std::vector<std::vector<float>> output;

    static std::unique_ptr<Converter> make(const AudioFormat& from, const AudioFormat& to) {
        if (!from.isUsableFloat() || !to.isUsableFloat())
            return nullptr;
        auto converter = std::make_unique<Converter>();
        converter->target = to;
        for (std::uint32_t channel = 0; channel < to.channelCount; ++channel) {
            if (to.channelCount == from.channelCount)
                converter->channelMap.push_back(channel);
            else if (to.channelCount == 1 || from.channelCount == 1)
                converter->channelMap.push_back(0);
            else
                return nullptr;
        }
        if (from.sampleRate != to.sampleRate)
            for (std::uint32_t channel = 0; channel < to.channelCount; ++channel)
                converter->resamplers.push_back(std::make_unique<platform::Resampler>(from.sampleRate, to.sampleRate));
        converter->output.resize(to.channelCount);
        return converter;
    }
};

namespace {

std::shared_ptr<PcmBuffer> allocate(const AudioFormat& format, double frames) {
    if (!(frames >= 0) || frames > std::numeric_limits<std::uint32_t>::max())
        throw BufferConverter::ConverterError(2, "Buffer allocation failed");
    try {
        return std::make_shared<PcmBuffer>(format, static_cast<std::uint32_t>(frames));
    } catch (const std::bad_alloc&) {
        throw BufferConverter::ConverterError(2, "Buffer allocation failed");
    } catch (const std::invalid_argument&) {
        throw BufferConverter::ConverterError(2, "Buffer allocation failed");
    }
}

// Moves the converted channels into a buffer of the target format with room for at least `capacity`.
std::shared_ptr<PcmBuffer> gather(const AudioFormat& target, std::vector<std::vector<float>>& channels,
                                  double capacity) {
    std::size_t frames = channels.empty() ? 0 : channels.front().size();
    for (const auto& channel : channels)
        frames = std::min(frames, channel.size());
    auto out = allocate(target, std::max<double>(capacity, static_cast<double>(frames)));
    out->setFrameLength(static_cast<std::uint32_t>(frames));
    for (std::uint32_t channel = 0; channel < target.channelCount; ++channel) {
        const std::vector<float>& samples = channels[channel];
        if (target.interleaved) {
            float* data = out->channelData(0) + channel;
            for (std::size_t i = 0; i < frames; ++i)
                data[i * target.channelCount] = samples[i];
        } else {
            std::copy_n(samples.begin(), frames, out->channelData(channel));
        }
    }
    for (auto& channel : channels)
        channel.clear();
    return out;
}

} // namespace

BufferConverter::BufferConverter() = default;
BufferConverter::~BufferConverter() = default;

std::shared_ptr<PcmBuffer> BufferConverter::convert(const std::shared_ptr<PcmBuffer>& buffer, const AudioFormat& target) {
    const AudioFormat& from = buffer->format();
    if (from == target)
        return buffer;
    if (!converter_ || inputFormat_ != from) {
        converter_ = Converter::make(from, target);
        inputFormat_ = from;
    }
    if (!converter_)
        throw ConverterError(1, "No converter for " + from.description() + " → " + target.description());
    Converter& converter = *converter_;
    const std::uint32_t frames = buffer->frameLength();
    const double capacity = std::ceil(target.sampleRate / from.sampleRate * frames) + 16;
    const std::uint32_t stride = buffer->samplesPerFrameInBlock();
    for (std::uint32_t channel = 0; channel < target.channelCount; ++channel) {
        const std::uint32_t source = converter.channelMap[channel];
        const float* data = from.interleaved ? buffer->channelData(0) + source : buffer->channelData(source);
        converter.input.resize(frames);
        for (std::uint32_t i = 0; i < frames; ++i)
            converter.input[i] = data[static_cast<std::size_t>(i) * stride];
        if (converter.resamplers.empty())
            converter.output[channel].assign(converter.input.begin(), converter.input.end());
        else
            converter.resamplers[channel]->process(converter.input.data(), frames, converter.output[channel]);
    }
    return gather(target, converter.output, capacity);
}

std::optional<std::shared_ptr<PcmBuffer>> BufferConverter::flush(const AudioFormat& target) {
    if (!converter_)
        return std::nullopt;
    Converter& converter = *converter_;
    if (converter.resamplers.empty())
        return std::nullopt;
    for (std::uint32_t channel = 0; channel < converter.target.channelCount; ++channel)
        converter.resamplers[channel]->drain(converter.output[channel]);
    auto out = gather(converter.target, converter.output, flushFrames);
    (void)target;
    if (out->frameLength() == 0)
        return std::nullopt;
    return out;
}

} // namespace corvanel
