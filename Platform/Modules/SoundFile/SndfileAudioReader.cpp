#include "Platform/Modules/SoundFile/SndfileAudioReader.h"

#include "Platform/AudioFile/AudioFileError.h"

#include <algorithm>
#include <sndfile.h>
#include <unistd.h>

namespace corvanel::platform {
namespace {

SNDFILE* handle(void* file) {
    return static_cast<SNDFILE*>(file);
}

int bitsOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 0;
    }
}

std::string formatIDOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return "lpcm";
    case SF_FORMAT_FLAC:
        return "flac";
    case SF_FORMAT_ULAW:
        return "ulaw";
    case SF_FORMAT_ALAW:
        return "alaw";
    default:
        return "sndf";
    }
}

} // namespace

std::unique_ptr<SndfileAudioReader> SndfileAudioReader::open(int fd, const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    // Integer reads of float files scale to the full 16-bit range, as float reads of integer files do.
    sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    std::unique_ptr<SndfileAudioReader> reader(new SndfileAudioReader(file, path));
    reader->info_ = AudioStreamInfo{formatIDOf(info.format), static_cast<double>(info.samplerate),
                                    info.channels, bitsOf(info.format)};
    reader->length_ = std::max<sf_count_t>(info.frames, 0);
    return reader;
}

SndfileAudioReader::~SndfileAudioReader() {
    sf_close(handle(file_));
}

void SndfileAudioReader::seek(std::int64_t frame) {
    frame = std::clamp<std::int64_t>(frame, 0, length_);
    if (sf_seek(handle(file_), frame, SEEK_SET) < 0)
        throw AudioFileError(AudioFileError::Code::readFailed, "The file “" + path_.filename().string() +
                                                                   "” couldn’t be read. (" +
                                                                   sf_strerror(handle(file_)) + ")");
    position_ = frame;
}

void SndfileAudioReader::failIfError(std::size_t got, std::size_t asked) {
    // A short read is the end of the file unless libsndfile recorded an error on the way.
    if (got < asked && sf_error(handle(file_)) != SF_ERR_NO_ERROR)
        throw AudioFileError(AudioFileError::Code::readFailed, "The file “" + path_.filename().string() +
                                                                   "” couldn’t be read. (" +
                                                                   sf_strerror(handle(file_)) + ")");
}

std::size_t SndfileAudioReader::readFloat(float* into, std::size_t frames) {
    sf_count_t got = sf_readf_float(handle(file_), into, static_cast<sf_count_t>(frames));
    std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
    failIfError(read, frames);
    position_ += static_cast<std::int64_t>(read);
    return read;
}

std::size_t SndfileAudioReader::readInt16(std::int16_t* into, std::size_t frames) {
    sf_count_t got = sf_readf_short(handle(file_), into, static_cast<sf_count_t>(frames));
    std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
    failIfError(read, frames);
    position_ += static_cast<std::int64_t>(read);
    return read;
}

} // namespace corvanel::platform
