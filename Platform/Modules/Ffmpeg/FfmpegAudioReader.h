#pragma once

#include "Platform/AudioFile/AudioFileReader.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace corvanel::platform {

// Any other audio file FFmpeg decodes: above all the AAC playback file. The length is the container's
// duration at the stream's rate, or the frames counted by decoding where the container states none or
// only a guess from its bit rate; reads stop there. Seeking decodes from the start, which is fine for the files that come
// this way (they are read from the start or only measured).
class FfmpegAudioReader final : public AudioFileReader {
public:
    // Null when FFmpeg finds no decodable audio stream in the file.
    static std::unique_ptr<FfmpegAudioReader> open(const std::filesystem::path& path);
    ~FfmpegAudioReader() override;

    std::int64_t position() const override { return position_; }
    void seek(std::int64_t frame) override;
    std::size_t readFloat(float* into, std::size_t frames) override;
    std::size_t readInt16(std::int16_t* into, std::size_t frames) override;

    struct Context;

private:
    explicit FfmpegAudioReader(std::unique_ptr<Context> context);
    // Decodes the next frame into `decoded_` (interleaved floats); false at the end of the stream.
    bool decodeNext();

    std::unique_ptr<Context> context_;
    std::filesystem::path path_;
    std::vector<float> decoded_;
    std::size_t decodedIndex_ = 0; // in frames
    std::int64_t position_ = 0;
    std::vector<float> scratch_;
};

} // namespace corvanel::platform
