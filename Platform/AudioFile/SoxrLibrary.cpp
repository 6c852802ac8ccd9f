#include "Platform/AudioFile/SoxrLibrary.h"

#include "Platform/AudioFile/AudioFileError.h"

#include <string>

namespace corvanel::platform {

namespace {

SoxrLibrary load() {
    try {
        const SharedLibraries libraries({CORVANEL_SOXR_SONAME});
        SoxrLibrary library;
#define CORVANEL_SOXR_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_SOXR_FUNCTIONS(CORVANEL_SOXR_RESOLVE)
#undef CORVANEL_SOXR_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw AudioFileError(AudioFileError::Code::unsupported,
                             std::string("Audio can’t be converted to another sample rate because libsoxr "
                                         "couldn’t be loaded. (") +
                                 error.what() + ")");
    }
}

} // namespace

const SoxrLibrary& SoxrLibrary::shared() {
    static const SoxrLibrary library = load();
    return library;
}

} // namespace corvanel::platform
