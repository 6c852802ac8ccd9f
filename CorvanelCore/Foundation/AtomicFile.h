#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvanel {

// Whole-file reads and writes of the library. A write goes to a temporary file in the destination's
// folder, is flushed to the device, replaces the destination in one rename, and then the folder itself is
// flushed, so a reader in this or another process sees the old file or the new one, never a part, and a
// crash cannot leave a renamed but empty file behind. A failed write leaves the old file as it was.
class AtomicFile {
public:
    // How much of a write is on the device when it returns; a caller that takes on the rest flushes it
    // later with `flush`, many writes together, which costs far less than flushing each in turn.
    enum class Durability {
        // The file and then its folder: all of it.
        flushed,
        // The file before the rename, so the name can only ever reach the old file or the whole new one;
        // the folder is the caller's to flush.
        folderLeft,
        // Nothing: the file's write-back is only started. For a folder no reader looks into until the
        // caller has flushed the file and its folder.
        started,
    };

    // Throws FileError. Never creates the destination's folder.
    static void write(const std::filesystem::path& destination, std::string_view bytes, mode_t mode = 0600,
                      Durability durability = Durability::flushed);
    // Writes the destination in the same way with the bytes of another file, streamed rather than held
    // in memory. Throws FileError, for the source as for the destination.
    static void copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                     mode_t mode = 0600);
    // The first half of a write, for a caller that makes the file ahead of the moment it replaces its
    // destination: `bytes` written and flushed under a temporary name beside `destination` (which need not
    // exist, nor its folder be where the file goes in the end, as long as it is on the same file system).
    // With `flushes` false the file's write-back is only started, and the caller flushes it before it moves
    // it into place. Throws FileError, with nothing left behind.
    static std::filesystem::path writeTemporary(const std::filesystem::path& destination, std::string_view bytes,
                                                mode_t mode = 0600, bool flushes = true);
    // The second half: `temporary` replaces `destination` in one rename, then the destination's folder is
    // flushed unless `flushesFolder` is false. False, with nothing changed, when the rename fails; throws
    // FileError when the flush does.
    static bool moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& destination,
                              bool flushesFolder = true);
    // Flushes a file or a folder to the device. Throws FileError, noSuchFile when nothing is there.
    static void flush(const std::filesystem::path& path);
    // Flushes every one of `paths` as `flush` does, several at a time. Each flush waits for a journal commit
    // and for the device to empty its cache; flushes in flight together share those, where flushes made one
    // after another wait for each in turn. With `missingIsFlushed`, a path where nothing is any more counts
    // as flushed. Tries every path, then throws the FileError of the first, in their order, that failed.
    static void flushTogether(const std::vector<std::filesystem::path>& paths, bool missingIsFlushed = false);
    // Throws FileError: noSuchFile when nothing is at the path, another code when it cannot be read.
    static std::string read(const std::filesystem::path& path);
};

} // namespace corvanel
