/*
 * The constructor gets an encoder from the FFmpeg module, which may load the module first, and
 * later calls are forwarded to that encoder unchanged.
 */
#include "Platform/AudioFile/AacFileWriter.h"

namespace corvanel::platform {

AacFileWriter::AacFileWriter(const std::filesystem::path& path, int sampleRate, int bitRate)
    : encoder_(FfmpegCodecs::shared().createAacEncoder(path, sampleRate, bitRate)) {}

AacFileWriter::~AacFileWriter() = default;

void AacFileWriter::write(const float* samples, std::size_t count) {
    encoder_->write(samples, count);
}

void AacFileWriter::close() {
    encoder_->close();
}

} // namespace corvanel::platform
