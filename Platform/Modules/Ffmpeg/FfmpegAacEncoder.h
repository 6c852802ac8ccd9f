#pragma once

#include "Platform/AudioFile/FfmpegCodecs.h"

#include <filesystem>
#include <memory>

namespace corvanel::platform {

// AacFileWriter's work through FFmpeg's own "aac" encoder and MP4 writer: samples gather in a FIFO and go
// to the encoder in whole frames of its frame size, the short last frame only at `close`, and the
// encoder's priming delay goes to the file's edit list.
class FfmpegAacEncoder final : public FfmpegCodecs::AacEncoder {
public:
    FfmpegAacEncoder(const std::filesystem::path& path, int sampleRate, int bitRate);
    ~FfmpegAacEncoder() override;

    void write(const float* samples, std::size_t count) override;
    void close() override;

    struct Context;

private:
    std::unique_ptr<Context> context_;
    std::filesystem::path path_;
};

} // namespace corvanel::platform
