#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvanel {

// Size and modification time of a file: the guard of every cached decode. A decode is reused while the
// stamp stays the same.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t seconds = 0;     // modification time, whole seconds since 1970-01-01 UTC
    std::int64_t nanoseconds = 0; // and its nanosecond part

    // Nothing when no file is at the path (ENOENT) or a component of it is not a folder (ENOTDIR);
    // any other failure throws a FileError carrying its error number. Follows symbolic links.
    static std::optional<FileStamp> of(const std::filesystem::path& path);

    bool operator==(const FileStamp&) const = default;
};

} // namespace corvanel
