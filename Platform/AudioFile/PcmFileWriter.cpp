#include "Platform/AudioFile/PcmFileWriter.h"

#include "Platform/AudioFile/AudioFileError.h"

#include <sndfile.h>

namespace corvanel::platform {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, SNDFILE* file) {
    throw AudioFileError(AudioFileError::Code::writeFailed, "The file “" + path.filename().string() +
                                                                "” couldn’t be saved. (" + sf_strerror(file) +
                                                                ")");
}

} // namespace

PcmFileWriter::PcmFileWriter(const std::filesystem::path& path, Container container, Sample sample,
                             int sampleRate, int channels)
    : path_(path) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = (container == Container::caf ? SF_FORMAT_CAF : SF_FORMAT_WAV) |
                  (sample == Sample::int16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_)
        fail(path, nullptr);
}

PcmFileWriter::~PcmFileWriter() {
    if (file_)
        sf_close(static_cast<SNDFILE*>(file_));
}

void PcmFileWriter::writeFloat(const float* frames, std::size_t count) {
    auto* file = static_cast<SNDFILE*>(file_);
    if (sf_writef_float(file, frames, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
        fail(path_, file);
}

void PcmFileWriter::writeInt16(const std::int16_t* frames, std::size_t count) {
    auto* file = static_cast<SNDFILE*>(file_);
    if (sf_writef_short(file, frames, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
        fail(path_, file);
}

void PcmFileWriter::close() {
    auto* file = static_cast<SNDFILE*>(file_);
    file_ = nullptr;
    if (file && sf_close(file) != 0)
        fail(path_, nullptr);
}

} // namespace corvanel::platform
