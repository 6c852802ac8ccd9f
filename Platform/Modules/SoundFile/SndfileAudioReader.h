#pragma once

#include "Platform/AudioFile/AudioFileReader.h"

#include <filesystem>
#include <memory>

namespace corvanel::platform {

// PCM files (CAF, WAV, AIFF, ...) through libsndfile: the recorded segments and files made by tests.
class SndfileAudioReader final : public AudioFileReader {
public:
    // Takes ownership of `fd` in every case. Answers null when libsndfile does not recognise the file.
    static std::unique_ptr<SndfileAudioReader> open(int fd, const std::filesystem::path& path);
    ~SndfileAudioReader() override;

    std::int64_t position() const override { return position_; }
    void seek(std::int64_t frame) override;
    std::size_t readFloat(float* into, std::size_t frames) override;
    std::size_t readInt16(std::int16_t* into, std::size_t frames) override;

private:
    SndfileAudioReader(void* file, std::filesystem::path path) : file_(file), path_(std::move(path)) {}
    void failIfError(std::size_t got, std::size_t asked);

    void* file_; // SNDFILE*, kept opaque so the header needs no libsndfile
    std::filesystem::path path_;
    std::int64_t position_ = 0;
};

} // namespace corvanel::platform
