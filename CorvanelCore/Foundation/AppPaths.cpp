#include "CorvanelCore/Foundation/AppPaths.h"

#include "CorvanelCore/Foundation/FileError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

std::filesystem::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    return {};
}

} // namespace

std::filesystem::path AppPaths::home() {
    if (auto home = fromEnvironment("HOME"); !home.empty())
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path AppPaths::applicationSupport() {
    if (auto data = fromEnvironment("XDG_DATA_HOME"); !data.empty())
        return data;
    return home() / ".local" / "share";
}

std::filesystem::path AppPaths::corvanelSupport() { return applicationSupport() / "Corvanel"; }

std::filesystem::path AppPaths::configuration() {
    if (auto config = fromEnvironment("XDG_CONFIG_HOME"); !config.empty())
        return config / "Corvanel";
    return home() / ".config" / "Corvanel";
}

std::filesystem::path AppPaths::cache() {
    if (auto cache = fromEnvironment("XDG_CACHE_HOME"); !cache.empty())
        return cache / "Corvanel";
    return home() / ".cache" / "Corvanel";
}

std::filesystem::path AppPaths::temporaryDirectory() {
    std::filesystem::path folder;
    if (auto runtime = fromEnvironment("XDG_RUNTIME_DIR"); !runtime.empty())
        folder = runtime / "corvanel";
    else
        folder = "/tmp/corvanel-" + std::to_string(::getuid());

    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError::fromErrno(errno, folder, "create");
    // Open without following a link, then check what was opened, so a planted link or a folder of
    // another user is never used.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw FileError::fromErrno(errno == ELOOP ? ENOTDIR : errno, folder, "open");
    struct stat status;
    bool owned = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
    if (owned && (status.st_mode & 077) != 0)
        owned = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!owned)
        throw FileError::fromErrno(EACCES, folder, "use");
    return folder;
}

void AppPaths::createPrivateDirectories(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return;
    int error = errno;
    if (error == ENOENT && path.has_parent_path() && path.parent_path() != path) {
        createPrivateDirectories(path.parent_path());
        if (::mkdir(path.c_str(), 0700) == 0)
            return;
        error = errno;
    }
    if (error == EEXIST) {
        struct stat status;
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return;
        error = ENOTDIR;
    }
    throw FileError::fromErrno(error, path, "create folder");
}

} // namespace corvanel
