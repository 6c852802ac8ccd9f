#include "Platform/System/SharedModule.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace corvanel::platform {

namespace {

// The folders the program's own run path names, in its order. dlopen would search the run path of the
// object that calls it, and where a sanitizer's runtime wraps dlopen that object is the runtime, not the
// program: so the folders are asked of the program and the module is opened by its full path.
std::vector<std::string> programSearchPath() {
    std::vector<std::string> folders;
    void* program = ::dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size;
    if (!program || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return folders;
    std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *info = size;
    if (::dlinfo(program, RTLD_DI_SERINFO, info) != 0)
        return folders;
    for (unsigned i = 0; i < info->dls_cnt; ++i)
        folders.emplace_back(info->dls_serpath[i].dls_name);
    return folders;
}

} // namespace

void* openSharedModule(const char* file, const char* factory) {
    std::string tried;
    for (const std::string& folder : programSearchPath()) {
        const std::string path = folder + "/" + file;
        if (::access(path.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + folder;
            continue;
        }
        // Local, so that the module's libraries never stand in for those the process links.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            throw SharedModuleUnavailable(error ? error : path + " could not be opened");
        }
        if (void* found = ::dlsym(handle, factory))
            return found;
        throw SharedModuleUnavailable(path + " has no function " + factory);
    }
    throw SharedModuleUnavailable(std::string(file) + " is in none of the program's library folders (" +
                                  tried + ")");
}

} // namespace corvanel::platform
