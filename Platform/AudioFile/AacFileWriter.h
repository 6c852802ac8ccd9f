#pragma once

#include "Platform/AudioFile/FfmpegCodecs.h"

#include <cstddef>
#include <filesystem>
#include <memory>

namespace corvanel::platform {

// Writes one channel of float samples as AAC in an MP4 (.m4a) file through FFmpeg's own "aac" encoder.
// Samples may come in blocks of any size: they gather in a FIFO and go to the encoder in whole frames of
// its frame size, the short last frame only at `close`. The encoder's priming delay is recorded in the
// file's edit list, so that decoders hand out the first written sample first and the file plays exactly
// as many samples as were written.
//
// The file is created private to the user (0600) and never through a symbolic link; `close` writes the
// index, closes the file and flushes it to the device. Renaming it into place is the caller's part. A
// writer destroyed without `close` leaves an incomplete file for the caller to remove. One thread at a
// time. Every failure is an AudioFileError; one that FFmpeg cannot be loaded for comes from the constructor,
// before the file exists.
class AacFileWriter {
public:
    // Creates `path`, which must not exist yet.
    AacFileWriter(const std::filesystem::path& path, int sampleRate, int bitRate);
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    void write(const float* samples, std::size_t count);
    // Encodes what the FIFO still holds, completes and closes the file and flushes it. Later calls, and
    // writes after it, throw.
    void close();

private:
    std::unique_ptr<FfmpegCodecs::AacEncoder> encoder_;
};

} // namespace corvanel::platform
