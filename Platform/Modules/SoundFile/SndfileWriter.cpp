#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/Modules/SoundFile/SoundFileWriters.h"

#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace corvanel::platform {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, SNDFILE* file) {
    throw AudioFileError(AudioFileError::Code::writeFailed, "The file “" + path.filename().string() +
                                                                "” couldn’t be saved. (" + sf_strerror(file) +
                                                                ")");
}

// PcmFileWriter's work, through libsndfile.
class SndfileWriter final : public PcmFileWriter::Engine {
public:
    SndfileWriter(const std::filesystem::path& path, PcmFileWriter::Container container,
                  PcmFileWriter::Sample sample, int sampleRate, int channels, PcmFileWriter::Options options);
    ~SndfileWriter() override;
    SndfileWriter(const SndfileWriter&) = delete;
    SndfileWriter& operator=(const SndfileWriter&) = delete;

    void writeFloat(const float* frames, std::size_t count) override;
    void writeInt16(const std::int16_t* frames, std::size_t count) override;
    void close() override;

private:
    SNDFILE* file_;
    std::filesystem::path path_;
};

SndfileWriter::SndfileWriter(const std::filesystem::path& path, PcmFileWriter::Container container,
                             PcmFileWriter::Sample sample, int sampleRate, int channels,
                             PcmFileWriter::Options options)
    : path_(path) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = (container == PcmFileWriter::Container::caf ? SF_FORMAT_CAF : SF_FORMAT_WAV) |
                  (sample == PcmFileWriter::Sample::int16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT) |
                  (options.littleEndian ? SF_ENDIAN_LITTLE : SF_ENDIAN_FILE);
    if (options.privateToUser) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int error = errno;
            throw AudioFileError(AudioFileError::Code::writeFailed,
                                 "The file “" + path.filename().string() + "” couldn’t be saved. (" +
                                     std::generic_category().message(error) + ")");
        }
        // libsndfile owns the descriptor from here on, and closes it itself when the open fails.
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    } else {
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    }
    if (!file_)
        fail(path, nullptr);
    if (options.headerAfterEveryWrite)
        sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
}

SndfileWriter::~SndfileWriter() {
    if (file_)
        sf_close(file_);
}

void SndfileWriter::writeFloat(const float* frames, std::size_t count) {
    SNDFILE* file = file_;
    if (sf_writef_float(file, frames, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
        fail(path_, file);
}

void SndfileWriter::writeInt16(const std::int16_t* frames, std::size_t count) {
    SNDFILE* file = file_;
    if (sf_writef_short(file, frames, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
        fail(path_, file);
}

void SndfileWriter::close() {
    SNDFILE* file = file_;
    file_ = nullptr;
    if (file && sf_close(file) != 0)
        fail(path_, nullptr);
}

} // namespace

std::unique_ptr<PcmFileWriter::Engine> makeSndfileWriter(const std::filesystem::path& path,
                                                         PcmFileWriter::Container container,
                                                         PcmFileWriter::Sample sample, int sampleRate,
                                                         int channels, PcmFileWriter::Options options) {
    return std::make_unique<SndfileWriter>(path, container, sample, sampleRate, channels, options);
}

} // namespace corvanel::platform
