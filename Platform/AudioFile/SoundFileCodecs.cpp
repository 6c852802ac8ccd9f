#include "Platform/AudioFile/SoundFileCodecs.h"

#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

SoundFileCodecs& SoundFileCodecs::shared() {
    return sharedModule<SoundFileCodecs>(
        CORVANEL_SOUND_FILE_MODULE, "corvanel_sound_file_codecs", [](const char* reason) {
            return AudioFileError(AudioFileError::Code::unsupported,
                                  std::string("Audio files can’t be read or written because libsndfile and "
                                              "libFLAC couldn’t be loaded. (") +
                                      reason + ")");
        });
}

} // namespace corvanel::platform
