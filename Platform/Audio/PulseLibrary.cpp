#include "Platform/Audio/PulseLibrary.h"

#include "Platform/Audio/SoundServer.h"

#include <string>

namespace corvanel::platform {

namespace {

[[noreturn]] void unavailable(const std::string& reason) {
    std::string message =
        "Sound can’t be recorded because the sound server’s library (libpulse) couldn’t be loaded.";
    message += " (" + reason + ")";
    throw SoundServerError(SoundServerError::Code::unavailable, "dlopen", message);
}

PulseLibrary load() {
    try {
        const SharedLibraries libraries({CORVANEL_PULSE_SONAME});
        PulseLibrary library;
#define CORVANEL_PULSE_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_PULSE_FUNCTIONS(CORVANEL_PULSE_RESOLVE)
#undef CORVANEL_PULSE_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        unavailable(error.what());
    }
}

} // namespace

const PulseLibrary& PulseLibrary::shared() {
    static const PulseLibrary library = load();
    return library;
}

} // namespace corvanel::platform
