/*
 * Passes samples and the closing `finish` to an engine that the sound-file module creates, so this
 * class needs no libFLAC header or type of its own.
 */
#include "Platform/AudioFile/CafFlacWriter.h"

#include "Platform/AudioFile/SoundFileCodecs.h"

namespace corvanel::platform {

CafFlacWriter::CafFlacWriter(const std::filesystem::path& path, std::uint32_t sampleRate)
    : engine_(SoundFileCodecs::shared().createCafFlacWriter(path, sampleRate)) {}

CafFlacWriter::~CafFlacWriter() = default;

void CafFlacWriter::write(const std::int16_t* samples, std::size_t count) {
    engine_->write(samples, count);
}

void CafFlacWriter::finish() {
    engine_->finish();
}

} // namespace corvanel::platform
