#pragma once

#include "Platform/AudioFile/AudioFileReader.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel::platform {

// Any other audio file FFmpeg decodes: above all the AAC playback file. The length is the container's
// duration at the stream's rate, or the frames counted by decoding where the container states none or
// only a guess from its bit rate; reads stop there. Seeking lands on the exact frame: the container's index
// finds a packet a little before it (the decoder needs the frames before a target to rebuild it), and the
// decoded frames' time stamps say where the target lies; a file without time stamps is decoded from the
// start instead.
class FfmpegAudioReader final : public AudioFileReader {
public:
    // Null when FFmpeg finds no decodable audio stream in the file; `containerOpened`, when given, tells
    // whether FFmpeg could read the file at all.
    static std::unique_ptr<FfmpegAudioReader> open(const std::filesystem::path& path, bool* containerOpened = nullptr);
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
    // Rewinds to the start and decodes up to `frame`.
    void seekFromStart(std::int64_t frame);

    std::unique_ptr<Context> context_;
    std::filesystem::path path_;
    std::vector<float> decoded_;
    std::size_t decodedIndex_ = 0; // in frames
    std::optional<std::int64_t> decodedFirst_; // the file frame of decoded_'s first frame, by its time stamp
    std::int64_t position_ = 0;
    std::vector<float> scratch_;
};

} // namespace corvanel::platform
