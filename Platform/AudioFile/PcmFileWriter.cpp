/*
 * Both constructors end in one request to the sound-file module for an engine, and writes and
 * `close` are forwarded to it.
 */
#include "Platform/AudioFile/PcmFileWriter.h"

#include "Platform/AudioFile/SoundFileCodecs.h"

namespace corvanel::platform {

// An overload supplies the default options, because a default argument inside the class would need
// the member initialisers of `Options` before the enclosing class is complete.
PcmFileWriter::PcmFileWriter(const std::filesystem::path& path, Container container, Sample sample,
                             int sampleRate, int channels)
    : PcmFileWriter(path, container, sample, sampleRate, channels, Options{}) {}

PcmFileWriter::PcmFileWriter(const std::filesystem::path& path, Container container, Sample sample,
                             int sampleRate, int channels, Options options)
    : engine_(SoundFileCodecs::shared().createPcmWriter(path, container, sample, sampleRate, channels,
                                                        options)) {}

// Destroys the engine without calling `close`, so an error in completing the file can reach the
// caller only through an explicit `close`.
PcmFileWriter::~PcmFileWriter() = default;

void PcmFileWriter::writeFloat(const float* frames, std::size_t count) {
    engine_->writeFloat(frames, count);
}

void PcmFileWriter::writeInt16(const std::int16_t* frames, std::size_t count) {
    engine_->writeInt16(frames, count);
}

void PcmFileWriter::close() {
    engine_->close();
}

} // namespace corvanel::platform
