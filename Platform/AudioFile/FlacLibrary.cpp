/*
 * Builds the table of libFLAC functions on the first call of `shared`, with `load` opening the
 * library, looking up the listed names and rewording a loader failure for the user.
 */
#include "Platform/AudioFile/FlacLibrary.h"

#include "Platform/AudioFile/AudioFileError.h"

#include <string>

namespace corvanel::platform {

namespace {

FlacLibrary load() {
    try {
        const SharedLibraries libraries({CORVANEL_FLAC_SONAME});
        FlacLibrary library;
#define CORVANEL_FLAC_RESOLVE(name) libraries.resolve(library.name, #name);
        // The header's list drives both the members and these lookups, so the two cannot drift
        // apart.
        CORVANEL_FLAC_FUNCTIONS(CORVANEL_FLAC_RESOLVE)
#undef CORVANEL_FLAC_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw AudioFileError(AudioFileError::Code::unsupported,
                             std::string("FLAC audio files can’t be read or written because libFLAC couldn’t "
                                         "be loaded. (") +
                                 error.what() + ")");
    }
}

} // namespace

const FlacLibrary& FlacLibrary::shared() {
    // An exception from `load` leaves the static uninitialised, which is what lets a later call
    // try again.
    static const FlacLibrary library = load();
    return library;
}

} // namespace corvanel::platform
