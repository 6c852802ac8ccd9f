/*
 * Opens the FFmpeg module through `sharedModule`, supplying the module's path, its entry name and
 * a function that words a failure.
 */
#include "Platform/AudioFile/FfmpegCodecs.h"

#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

FfmpegCodecs& FfmpegCodecs::shared() {
    return sharedModule<FfmpegCodecs>(
        CORVANEL_FFMPEG_MODULE, "corvanel_ffmpeg_codecs", [](const char* reason) {
            // The error is returned here, not thrown, with the loader's reason placed in the
            // sentence for the user.
            return AudioFileError(
                AudioFileError::Code::unsupported,
                std::string("This kind of audio file can’t be read or written because FFmpeg "
                            "couldn’t be loaded. (") +
                    reason + ")");
        });
}

} // namespace corvanel::platform
