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
// opened at the first such file. It also plays the playback file: a reader that seeks to the exact frame,
// and the filter that changes its speed.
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

    // Speeds a stream of interleaved float samples up or slows it down, keeping its pitch (FFmpeg's
    // "atempo" filter). The output follows the input at `tempo` input frames per output frame.
    class TempoFilter {
    public:
        virtual ~TempoFilter() = default;
        virtual void push(const float* samples, std::size_t frames) = 0;
        // No more input: what the filter still holds comes out.
        virtual void finish() = 0;
        // Up to `frames` frames of output; 0 when it needs more input (or, after `finish`, has no more).
        virtual std::size_t pull(float* into, std::size_t frames) = 0;
    };

    // The module's codecs, opened at the first call. Throws AudioFileError (unsupported) naming the loader's
    // reason when the module or FFmpeg cannot be loaded; a later call tries again.
    static FfmpegCodecs& shared();

    // Null when FFmpeg finds no decodable audio stream in the file.
    virtual std::unique_ptr<AudioFileReader> openReader(const std::filesystem::path& path) = 0;
    // The same, but a file FFmpeg cannot read at all throws notAudio, apart from a readable one without
    // audio (null).
    virtual std::unique_ptr<AudioFileReader> openPlaybackFile(const std::filesystem::path& path) = 0;
    // `tempo` between 0.5 and 2.
    virtual std::unique_ptr<TempoFilter> createTempo(int sampleRate, int channels, double tempo) = 0;
    // Creates `path`, which must not exist yet.
    virtual std::unique_ptr<AacEncoder> createAacEncoder(const std::filesystem::path& path, int sampleRate,
                                                         int bitRate) = 0;

protected:
    ~FfmpegCodecs() = default;
};

} // namespace corvanel::platform
