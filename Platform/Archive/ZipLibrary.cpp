/*
 * Opens libzip and fills one process-wide table of its function pointers at the first call of
 * shared().
 */
#include "Platform/Archive/ZipLibrary.h"

#include "Platform/Archive/ZipArchive.h"

#include <string>

namespace corvanel::platform {

namespace {

ZipLibrary load() {
    try {
        const SharedLibraries libraries({CORVANEL_ZIP_SONAME});
        ZipLibrary library;
// Each listed name serves twice: as the member to fill and, stringized, as the symbol to look up.
#define CORVANEL_ZIP_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_ZIP_FUNCTIONS(CORVANEL_ZIP_RESOLVE)
#undef CORVANEL_ZIP_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw ZipError(
            std::string("Zip archives can’t be written or read because libzip couldn’t be loaded. (") +
            error.what() + ")");
    }
}

} // namespace

const ZipLibrary& ZipLibrary::shared() {
    // If load() throws, the static stays uninitialised and the next call tries again; threads
    // arriving during a load wait for it.
    static const ZipLibrary library = load();
    return library;
}

} // namespace corvanel::platform
