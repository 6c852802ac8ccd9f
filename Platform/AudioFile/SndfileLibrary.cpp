#include "Platform/AudioFile/SndfileLibrary.h"

#include "Platform/AudioFile/AudioFileError.h"

#include <string>

namespace corvanel::platform {

namespace {

SndfileLibrary load() {
    try {
        const SharedLibraries libraries({CORVANEL_SNDFILE_SONAME});
        SndfileLibrary library;
#define CORVANEL_SNDFILE_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_SNDFILE_FUNCTIONS(CORVANEL_SNDFILE_RESOLVE)
#undef CORVANEL_SNDFILE_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw AudioFileError(
            AudioFileError::Code::unsupported,
            std::string("WAV and CAF audio files can’t be read or written because libsndfile "
                        "couldn’t be loaded. (") +
                error.what() + ")");
    }
}

} // namespace

const SndfileLibrary& SndfileLibrary::shared() {
    static const SndfileLibrary library = load();
    return library;
}

} // namespace corvanel::platform
