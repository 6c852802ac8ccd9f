/*
 * Turns the errno of a failed file operation into an error with a code to branch on and a sentence
 * that gives the file's name without its directories.
 */
#include "Platform/AudioFile/AudioFileError.h"

#include <cerrno>
#include <cstring>

namespace corvanel::platform {

AudioFileError AudioFileError::fromErrno(int errorNumber, const std::filesystem::path& path) {
    std::string name = path.filename().string();
    switch (errorNumber) {
    case ENOENT:
    // ENOTDIR means that something on the way to the file is not a directory, so nothing can exist
    // at the path either.
    case ENOTDIR:
        return AudioFileError(Code::notFound, "The file “" + name + "” doesn’t exist.");
    case EACCES:
    case EPERM:
        return AudioFileError(Code::noPermission,
                              "The file “" + name +
                                  "” couldn’t be opened because you don’t have permission to view it.");
    default:
        return AudioFileError(Code::readFailed, "The file “" + name + "” couldn’t be opened. (" +
                                                    std::strerror(errorNumber) + ")");
    }
}

} // namespace corvanel::platform
