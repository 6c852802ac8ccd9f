/*
 * Hands FFmpeg's file readers, tempo filter and AAC encoder to the rest of the program through one
 * process-wide factory object. Callers get it as a plain pointer from the exported C function at
 * the end and own what its methods make, but not the factory itself.
 */
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/FfmpegCodecs.h"
#include "Platform/Modules/Ffmpeg/FfmpegAacEncoder.h"
#include "Platform/Modules/Ffmpeg/FfmpegAudioReader.h"
#include "Platform/Modules/Ffmpeg/FfmpegTempoFilter.h"

extern "C" {
#include <libavutil/log.h>
}

namespace corvanel::platform {
namespace {

class Codecs final : public FfmpegCodecs {
public:
    // FFmpeg would otherwise write its own diagnostics to the process's standard error.
    Codecs() { av_log_set_level(AV_LOG_QUIET); }

    std::unique_ptr<AudioFileReader> openReader(const std::filesystem::path& path) override {
        return FfmpegAudioReader::open(path);
    }

    // Tells two failures apart: a file FFmpeg cannot read at all throws notAudio, while a null
    // result means the container opened but held no decodable audio stream. openReader returns
    // null for both.
    std::unique_ptr<AudioFileReader> openPlaybackFile(const std::filesystem::path& path) override {
        bool containerOpened = false;
        auto reader = FfmpegAudioReader::open(path, &containerOpened);
        if (!containerOpened)
            throw AudioFileError(AudioFileError::Code::notAudio,
                                 "The file “" + path.filename().string() +
                                     "” couldn’t be opened because it isn’t in the correct format.");
        return reader;
    }

    std::unique_ptr<TempoFilter> createTempo(int sampleRate, int channels, double tempo) override {
        return std::make_unique<FfmpegTempoFilter>(sampleRate, channels, tempo);
    }

    std::unique_ptr<AacEncoder> createAacEncoder(const std::filesystem::path& path, int sampleRate,
                                                 int bitRate) override {
        return std::make_unique<FfmpegAacEncoder>(path, sampleRate, bitRate);
    }
};

} // namespace
} // namespace corvanel::platform

// The module's one entry: FfmpegCodecs::shared opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::FfmpegCodecs* corvanel_ffmpeg_codecs() {
    // Built on the first call, so FFmpeg's logging is silenced before a caller can reach any
    // codec.
    static corvanel::platform::Codecs codecs;
    return &codecs;
}
