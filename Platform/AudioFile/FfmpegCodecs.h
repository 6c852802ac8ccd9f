#pragma once

#include "Platform/AudioFile/AudioFileReader.h"

#include <cstddef>
#include <filesystem>
#include <memory>

namespace corvanel::platform {

// What the FFmpeg module does for the rest of the system: read the audio files that neither libsndfile nor
// our CAF reader handle (above all the AAC playback file) and write the AAC playback file. FFmpeg's
// libraries, with some ninety behind them, would delay every launch if linked, though most launches read
// and write none of these files, so the code that calls them is a module of ours (Platform/Modules/Ffmpeg)
// opened at the first such file.
//
// Any thread. Every failure is an AudioFileError.
class FfmpegCodecs {
public:
    // One AAC file being written: what AacFileWriter promises.
    class AacEncoder {
    public:
        virtual ~AacEncoder() = default;
        virtual void write(const float* samples, std::size_t count) = 0;
        virtual void close() = 0;
    };

    // The module's codecs, opened at the first call. Throws AudioFileError (unsupported) naming the loader's
    // reason when the module or FFmpeg cannot be loaded; a later call tries again.
    static FfmpegCodecs& shared();

    // Null when FFmpeg finds no decodable audio stream in the file.
    virtual std::unique_ptr<AudioFileReader> openReader(const std::filesystem::path& path) = 0;
    // Creates `path`, which must not exist yet.
    virtual std::unique_ptr<AacEncoder> createAacEncoder(const std::filesystem::path& path, int sampleRate,
                                                         int bitRate) = 0;

protected:
    ~FfmpegCodecs() = default;
};

} // namespace corvanel::platform
