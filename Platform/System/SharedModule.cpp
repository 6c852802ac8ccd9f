#include "Platform/System/SharedModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvanel::platform {

namespace {

// The folder of our modules for this program. A program in the build tree takes the build's module folder
// and an installed one the installation's: the programs carry no run path for them, as a run path is
// searched for every library a program links before the system's own folders, at every start.
std::string moduleFolder() {
    std::error_code programError, buildError;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", programError);
    // The program's path has its links resolved, so the build folder's are too.
    const std::filesystem::path build =
        std::filesystem::weakly_canonical(CORVANEL_BUILD_DIRECTORY, buildError);
    if (!programError && !buildError &&
        std::mismatch(build.begin(), build.end(), program.begin(), program.end()).first == build.end())
        return CORVANEL_BUILD_MODULE_DIRECTORY;
    return CORVANEL_INSTALLED_MODULE_DIRECTORY;
}

} // namespace

void* openSharedModule(const char* file, const char* factory) {
    static const std::string folder = moduleFolder();
    const std::string path = folder + "/" + file;
    if (::access(path.c_str(), F_OK) != 0)
        throw SharedModuleUnavailable(std::string(file) + " is not in the program's module folder (" +
                                      folder + ")");
    // Local, so that the module's libraries never stand in for those the process links. Opened by its full
    // path: dlopen would search the folders of the object that calls it, which under a sanitizer is the
    // runtime that wraps dlopen.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw SharedModuleUnavailable(reason ? reason : path + " could not be opened");
    }
    if (void* found = ::dlsym(handle, factory))
        return found;
    throw SharedModuleUnavailable(path + " has no function " + factory);
}

} // namespace corvanel::platform
