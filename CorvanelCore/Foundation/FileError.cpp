#include "CorvanelCore/Foundation/FileError.h"

#include <cerrno>
#include <cstring>

namespace corvanel {
namespace {

FileError::Code codeFor(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
        return FileError::Code::noSuchFile;
    case EACCES:
    case EPERM:
        return FileError::Code::noPermission;
    case ENOSPC:
    case EDQUOT:
        return FileError::Code::outOfSpace;
    default:
        return FileError::Code::other;
    }
}

std::string describe(FileError::Code code, int posixCode, const std::filesystem::path& path,
                     const std::string& operation) {
    std::string text;
    switch (code) {
    case FileError::Code::noSuchFile:
        text = "The file doesn’t exist.";
        break;
    case FileError::Code::corruptFile:
        text = "The file couldn’t be opened because it isn’t in the correct format.";
        break;
    case FileError::Code::noPermission:
        text = "You don’t have permission to access the file.";
        break;
    case FileError::Code::outOfSpace:
        text = "The file couldn’t be saved because there isn’t enough space.";
        break;
    case FileError::Code::other:
        text = std::string("The operation couldn’t be completed. (") + std::strerror(posixCode) + ")";
        break;
    case FileError::Code::unknownWrite:
        text = "The file couldn’t be saved.";
        break;
    case FileError::Code::unsupportedItem:
        text = "The file couldn’t be opened because it is a link or a special file.";
        break;
    case FileError::Code::unknownRead:
        text = "The file couldn’t be opened.";
        break;
    }
    if (!path.empty()) {
        text += " (" + (operation.empty() ? std::string() : operation + " ") + path.string() + ")";
    }
    return text;
}

} // namespace

FileError::FileError(Code code, int posixCode, std::filesystem::path path, std::string operation)
    : Error(describe(code, posixCode, path, operation)), code_(code), posixCode_(posixCode),
      path_(std::move(path)) {}

FileError FileError::fromErrno(int errorNumber, const std::filesystem::path& path, std::string operation) {
    return FileError(codeFor(errorNumber), errorNumber, path, std::move(operation));
}

FileError FileError::noSuchFile(const std::filesystem::path& path) {
    return FileError(Code::noSuchFile, ENOENT, path);
}

FileError FileError::corruptFile(const std::filesystem::path& path) {
    return FileError(Code::corruptFile, 0, path);
}

FileError FileError::unknownWrite() { return FileError(Code::unknownWrite, 0, {}); }

FileError FileError::unsupportedItem(const std::filesystem::path& path) {
    return FileError(Code::unsupportedItem, 0, path);
}

FileError FileError::unknownRead(const std::filesystem::path& path) { return FileError(Code::unknownRead, 0, path); }

} // namespace corvanel
