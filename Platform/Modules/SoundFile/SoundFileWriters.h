#pragma once

#include "Platform/AudioFile/CafFlacWriter.h"
#include "Platform/AudioFile/PcmFileWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace corvanel::platform {

// The sound-file module's writers, made by its codecs object (SoundFileModule.cpp).
std::unique_ptr<CafFlacWriter::Engine> makeCafFlacEncoder(const std::filesystem::path& path,
                                                          std::uint32_t sampleRate);
std::unique_ptr<PcmFileWriter::Engine> makeSndfileWriter(const std::filesystem::path& path,
                                                         PcmFileWriter::Container container,
                                                         PcmFileWriter::Sample sample, int sampleRate,
                                                         int channels, PcmFileWriter::Options options);

} // namespace corvanel::platform
