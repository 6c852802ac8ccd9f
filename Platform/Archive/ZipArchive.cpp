/*
 * Forwards each archive read and write to the implementation that sharedModule supplies, so this
 * code makes no libzip call of its own.
 */
#include "Platform/Archive/ZipArchive.h"

#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

namespace {

ZipArchive::Library& library() {
    return sharedModule<ZipArchive::Library>(
        CORVANEL_ZIP_MODULE, "corvanel_zip_library", [](const char* reason) {
            // The reason is wrapped in a ZipError, so a module that cannot be opened reaches
            // callers as the same type as a failed archive.
            return ZipError(std::string("Zip archives can’t be made because libzip couldn’t be loaded. (") +
                            reason + ")");
        });
}

} // namespace

void ZipArchive::write(const std::filesystem::path& archive, const std::vector<Entry>& entries) {
    library().write(archive, entries);
}

std::vector<ZipArchive::ReadEntry> ZipArchive::read(const std::filesystem::path& archive, const ReadLimits& limits) {
    return library().read(archive, limits);
}

std::vector<ZipArchive::ReadEntry> ZipArchive::read(const std::filesystem::path& archive) {
    return read(archive, ReadLimits{});
}

} // namespace corvanel::platform
