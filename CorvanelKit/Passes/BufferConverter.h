#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/PcmBuffer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {


// Converts a stream of float buffers, one at a time, to one target format: resampled (keeping the filter
// state from one buffer to the next, so a stream cut into buffers converts as it would whole), reduced to
// the first channel when the target is mono, spread over every channel when the input is mono, and
// interleaved or not as the target asks. A change of input format mid-stream starts a new converter (the
// old filter state is lost). `flush` drains what the filter still holds at the end of the stream.
//
// One stream, one converter, used by one thread at a time.
class BufferConverter {
public:
    // Errors of the domain "BufferConverter": 1, no converter between the two formats; 2, the output
    // buffer could not be allocated.
    class ConverterError : public Error {
    public:
        ConverterError(int code, std::string message) : Error(std::move(message)), code_(code) {}
        static constexpr const char* domain = "BufferConverter";
        int code() const noexcept { return code_; }

    private:
        int code_;
    };

    // The frames of the buffer `flush` hands out.
    static constexpr std::uint32_t flushFrames = 8192;

    BufferConverter();
    ~BufferConverter();
    BufferConverter(const BufferConverter&) = delete;
    BufferConverter& operator=(const BufferConverter&) = delete;

    // The same buffer when it is already in the target format.
    std::shared_ptr<platform::PcmBuffer> convert(const std::shared_ptr<platform::PcmBuffer>& buffer,
                                                 const platform::AudioFormat& target);
    // What the converter still holds, or none; the converter is then ready for a new stream.
    std::optional<std::shared_ptr<platform::PcmBuffer>> flush(const platform::AudioFormat& target);

private:
    struct Converter;

    std::unique_ptr<Converter> converter_;
    std::optional<platform::AudioFormat> inputFormat_;
};

} // namespace corvanel
