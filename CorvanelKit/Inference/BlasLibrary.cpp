/*
 * Opens OpenBLAS at run time, looks its functions up by name and keeps the resulting table in one
 * static that all callers share.
 */
#include "CorvanelKit/Inference/BlasLibrary.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <dlfcn.h>

#include <string>

namespace corvanel {

namespace {

[[noreturn]] void unavailable(const std::string& reason) {
    throw InferenceError(InferenceError::Code::backendFailure, "OpenBLAS could not be loaded: " + reason);
}

BlasLibrary load() {
    // The handle stays open for the life of the process.
    void* handle = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read before any other dl call can replace the message; it may be null.
        const char* error = ::dlerror();
        unavailable(error ? error : "libopenblas.so.0");
    }
    auto find = [&](const char* name) {
        void* found = ::dlsym(handle, name);
        if (!found)
            unavailable(std::string("no function ") + name);
        return found;
    };
    using SetThreads = void (*)(int);
    reinterpret_cast<SetThreads>(find("openblas_set_num_threads"))(1);
    BlasLibrary library;
    library.sgemm = reinterpret_cast<decltype(library.sgemm)>(find("cblas_sgemm"));
    return library;
}

} // namespace

const BlasLibrary& BlasLibrary::shared() {
    // Concurrent first callers wait for one load(); if it throws, the static stays uninitialized
    // and the next call runs it again.
    static const BlasLibrary library = load();
    return library;
}

} // namespace corvanel
