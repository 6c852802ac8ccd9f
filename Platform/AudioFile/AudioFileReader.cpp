/*
 * Finds the reader for a file by trying the candidates in a fixed order: CAF holding FLAC is
 * recognised from its first bytes, then the PCM reader is asked, and FFmpeg comes last, so `open`
 * does not load it for a file the others take. A null reader passes the file on to the next
 * candidate, while an exception ends the search.
 */
#include "Platform/AudioFile/AudioFileReader.h"

#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/FfmpegCodecs.h"
#include "Platform/AudioFile/SoundFileCodecs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel::platform {
namespace {

// Whether the file is a CAF file whose stream description names FLAC: those are ours to read, as
// libsndfile does not know FLAC inside CAF.
bool isCafHoldingFlac(int fd) {
    // "caff", version and flags, then the "desc" chunk that must come first: type, size, rate, format.
    std::uint8_t head[8 + 12 + 8 + 4];
    // `pread` leaves the descriptor's own position alone, so whoever gets the descriptor next
    // still starts at byte 0. A file shorter than 32 bytes gives a short count and is not taken
    // for FLAC.
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    // The format code sits at byte 28: 8 of file header, 12 of chunk header and 8 of sample rate
    // come before it.
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "caff", 4) == 0 &&
           std::memcmp(head + 8, "desc", 4) == 0 && std::memcmp(head + 28, "flac", 4) == 0;
}

} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw AudioFileError::fromErrno(errno, path);
    struct stat status;
    // A directory can be opened read-only without an error, so it is turned away here. Asking the
    // descriptor rather than the path checks the very file that was opened.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw AudioFileError(AudioFileError::Code::notAudio,
                             "The file “" + path.filename().string() +
                                 "” couldn’t be opened because it isn’t in the correct format.");
    }
    SoundFileCodecs* codecs = nullptr;
    try {
        // Loading the module can throw, and the descriptor is a plain int that no destructor
        // closes, hence the catch that closes it and rethrows.
        codecs = &SoundFileCodecs::shared();
    } catch (const AudioFileError&) {
        ::close(fd);
        throw;
    }
    if (isCafHoldingFlac(fd))
        return codecs->openCafFlacReader(fd, path);
    auto usable = [&](std::unique_ptr<AudioFileReader> reader) {
        // NaN compares false with both bounds, so it is refused just as 0 or 500000 is.
        if (!isUsableSampleRate(reader->info().sampleRate))
            throw AudioFileError(AudioFileError::Code::notAudio,
                                 "The file “" + path.filename().string() +
                                     "” couldn’t be read because it is damaged.");
        return reader;
    };
    if (auto reader = codecs->openPcmReader(fd, path))
        return usable(std::move(reader));
    if (auto reader = FfmpegCodecs::shared().openReader(path))
        return usable(std::move(reader));
    throw AudioFileError(AudioFileError::Code::notAudio,
                         "The file “" + path.filename().string() +
                             "” couldn’t be opened because it isn’t in the correct format.");
}

} // namespace corvanel::platform
