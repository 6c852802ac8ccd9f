#include "Platform/AudioFile/SoundFileCodecs.h"

#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

namespace {

SoundFileCodecs& load() {
    try {
        return sharedModule<SoundFileCodecs>(CORVANEL_SOUND_FILE_MODULE, "corvanel_sound_file_codecs");
    } catch (const SharedModuleUnavailable& error) {
        throw AudioFileError(
            AudioFileError::Code::unsupported,
            std::string("Audio files can’t be read or written because libsndfile and libFLAC "
                        "couldn’t be loaded. (") +
                error.what() + ")");
    }
}

} // namespace

SoundFileCodecs& SoundFileCodecs::shared() {
    static SoundFileCodecs& codecs = load();
    return codecs;
}

} // namespace corvanel::platform
