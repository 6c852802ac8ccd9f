/*
 * Resolves the listed FFTW functions by name on first use and rewords a failed load as an error
 * about transforming audio.
 */
#include "Platform/Dsp/FftwLibrary.h"

#include <stdexcept>
#include <string>

namespace corvanel::platform {

namespace {

FftwLibrary load() {
    try {
        const SharedLibraries libraries({CORVANEL_FFTW3F_SONAME});
        FftwLibrary library;
// Expands to one call per listed name, such as libraries.resolve(library.fftwf_free,
// "fftwf_free").
#define CORVANEL_FFTW_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_FFTW_FUNCTIONS(CORVANEL_FFTW_RESOLVE)
#undef CORVANEL_FFTW_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw std::runtime_error(
            std::string("Audio can’t be transformed because FFTW couldn’t be loaded. (") + error.what() +
            ")");
    }
}

} // namespace

const FftwLibrary& FftwLibrary::shared() {
    // Concurrent first callers wait for one load. If it throws, the static stays uninitialised and
    // the next call loads again.
    static const FftwLibrary library = load();
    return library;
}

} // namespace corvanel::platform
