#include "Platform/System/SharedLibraries.h"

#include <dlfcn.h>

#include <string>

namespace corvanel::platform {

SharedLibraries::SharedLibraries(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        // Local, so that a library's symbols never stand in for those of another that the process links.
        void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            throw SharedLibraryUnavailable(error ? error : std::string(name) + " could not be opened");
        }
        handles_.push_back(handle);
    }
}

void* SharedLibraries::function(const char* name) const {
    for (void* handle : handles_)
        if (void* found = ::dlsym(handle, name))
            return found;
    throw SharedLibraryUnavailable(std::string("no function ") + name);
}

} // namespace corvanel::platform
