#include "Platform/AudioFile/FfmpegLibrary.h"

#include "Platform/AudioFile/AudioFileError.h"

#include <dlfcn.h>

#include <string>

namespace corvanel::platform {

namespace {

[[noreturn]] void unavailable(const std::string& reason) {
    throw AudioFileError(AudioFileError::Code::unsupported,
                         "This kind of audio file can’t be read or written because FFmpeg couldn’t be loaded. (" +
                             reason + ")");
}

FfmpegLibrary load() {
    // Each library's dependencies come with it; the handles stay open for the life of the process.
    const char* names[] = {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                           "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                           "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
    void* handles[3] = {};
    for (int i = 0; i < 3; ++i) {
        handles[i] = ::dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* error = ::dlerror();
            unavailable(error ? error : names[i]);
        }
    }
    auto find = [&](const char* name) {
        for (void* handle : handles)
            if (void* found = ::dlsym(handle, name))
                return found;
        unavailable(std::string("no function ") + name);
    };
    FfmpegLibrary library;
#define CORVANEL_FFMPEG_RESOLVE(name) library.name = reinterpret_cast<decltype(library.name)>(find(#name));
    CORVANEL_FFMPEG_FUNCTIONS(CORVANEL_FFMPEG_RESOLVE)
#undef CORVANEL_FFMPEG_RESOLVE
    return library;
}

} // namespace

const FfmpegLibrary& FfmpegLibrary::shared() {
    static const FfmpegLibrary library = load();
    return library;
}

} // namespace corvanel::platform
