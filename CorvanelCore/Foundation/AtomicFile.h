#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvanel {

// Whole-file reads and writes of the library. A write goes to a temporary file in the destination's
// folder, is flushed to the device, replaces the destination in one rename, and then the folder itself is
// flushed, so a reader in this or another process sees the old file or the new one, never a part, and a
// crash cannot leave a renamed but empty file behind. A failed write leaves the old file as it was.
class AtomicFile {
public:
    // Throws FileError. Never creates the destination's folder.
    static void write(const std::filesystem::path& destination, std::string_view bytes, mode_t mode = 0600);
    // Writes the destination in the same way with the bytes of another file, streamed rather than held
    // in memory. Throws FileError, for the source as for the destination.
    static void copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                     mode_t mode = 0600);
    // Throws FileError: noSuchFile when nothing is at the path, another code when it cannot be read.
    static std::string read(const std::filesystem::path& path);
};

} // namespace corvanel
