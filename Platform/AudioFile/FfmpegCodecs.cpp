#include "Platform/AudioFile/FfmpegCodecs.h"

#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

namespace {

FfmpegCodecs& load() {
    try {
        return sharedModule<FfmpegCodecs>(CORVANEL_FFMPEG_MODULE, "corvanel_ffmpeg_codecs");
    } catch (const SharedModuleUnavailable& error) {
        throw AudioFileError(AudioFileError::Code::unsupported,
                             std::string("This kind of audio file can’t be read or written because FFmpeg "
                                         "couldn’t be loaded. (") +
                                 error.what() + ")");
    }
}

} // namespace

FfmpegCodecs& FfmpegCodecs::shared() {
    static FfmpegCodecs& codecs = load();
    return codecs;
}

} // namespace corvanel::platform
