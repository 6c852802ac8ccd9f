#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <filesystem>
#include <string>

namespace corvanel {

// A file-system failure that keeps the meaning the platform gave it: a missing file is a case of its
// own, apart from one that exists but cannot be read, and a file whose contents contradict where it lies
// is reported as corrupt.
class FileError : public Error {
public:
    enum class Code {
        noSuchFile,   // nothing at the path (ENOENT, or a folder on the way is missing)
        corruptFile,  // the file exists but its contents are not what the path promises
        noPermission, // EACCES / EPERM
        outOfSpace,   // ENOSPC / EDQUOT
        other,        // any other POSIX failure; posixCode tells which
        unknownWrite, // a write refused for no reason the system can name (posixCode 0, no path)
        unsupportedItem, // a link, socket, pipe or device where a plain file or folder must be
        unknownRead,     // an item that cannot be read as what it should be, for no reason the system names
    };

    FileError(Code code, int posixCode, std::filesystem::path path, std::string operation = {});

    // Maps an errno value of a failed call on `path` to its case.
    static FileError fromErrno(int errorNumber, const std::filesystem::path& path, std::string operation = {});
    static FileError noSuchFile(const std::filesystem::path& path);
    static FileError corruptFile(const std::filesystem::path& path);
    static FileError unknownWrite();
    static FileError unsupportedItem(const std::filesystem::path& path);
    static FileError unknownRead(const std::filesystem::path& path);

    Code code() const noexcept { return code_; }
    int posixCode() const noexcept { return posixCode_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    Code code_;
    int posixCode_;
    std::filesystem::path path_;
};

} // namespace corvanel
