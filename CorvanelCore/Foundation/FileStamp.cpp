#include "CorvanelCore/Foundation/FileStamp.h"

#include "CorvanelCore/Foundation/FileError.h"

#include <cerrno>
#include <sys/stat.h>

namespace corvanel {

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return std::nullopt;
        throw FileError::fromErrno(error == 0 ? EIO : error, path, "stat");
    }
    return FileStamp{static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

} // namespace corvanel
