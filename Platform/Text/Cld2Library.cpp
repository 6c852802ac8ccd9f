#include "Platform/Text/Cld2Library.h"

#include <stdexcept>
#include <string>

namespace corvanel::platform {

namespace {

Cld2Library load() {
    try {
        const SharedLibraries libraries({CORVANEL_CLD2_SONAME});
        Cld2Library library;
#define CORVANEL_CLD2_RESOLVE(name, mangled) libraries.resolve(library.name, mangled);
        CORVANEL_CLD2_FUNCTIONS(CORVANEL_CLD2_RESOLVE)
#undef CORVANEL_CLD2_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw std::runtime_error(
            std::string("The language of a text can’t be recognised because CLD2 couldn’t be loaded. (") +
            error.what() + ")");
    }
}

} // namespace

const Cld2Library& Cld2Library::shared() {
    static const Cld2Library library = load();
    return library;
}

} // namespace corvanel::platform
