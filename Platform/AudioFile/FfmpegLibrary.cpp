/*
 * Fills a table of function pointers from FFmpeg's shared libraries. `load` opens them, looks up
 * each listed name and reports a loader failure as an AudioFileError, while `shared` keeps the
 * finished table for the life of the process.
 */
#include "Platform/AudioFile/FfmpegLibrary.h"

#include "Platform/AudioFile/AudioFileError.h"

#include <string>

namespace corvanel::platform {

namespace {

[[noreturn]] void unavailable(const std::string& reason) {
    throw AudioFileError(AudioFileError::Code::unsupported,
                         "This kind of audio file can’t be read or written because FFmpeg couldn’t be loaded. (" +
                             reason + ")");
}

FfmpegLibrary load() {
    try {
        // Each library's dependencies come with it.
        const SharedLibraries libraries({"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                         "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                         "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)});
        FfmpegLibrary library;
// Applied to `av_read_frame`, this resolves the member of that name with the string
// "av_read_frame", so a name added to the header's list is also looked up here.
#define CORVANEL_FFMPEG_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_FFMPEG_FUNCTIONS(CORVANEL_FFMPEG_RESOLVE)
#undef CORVANEL_FFMPEG_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        unavailable(error.what());
    }
}

} // namespace

const FfmpegLibrary& FfmpegLibrary::shared() {
    // The language runs this initialiser once even when threads race, and runs it again on the
    // next call if `load` threw.
    static const FfmpegLibrary library = load();
    return library;
}

} // namespace corvanel::platform
