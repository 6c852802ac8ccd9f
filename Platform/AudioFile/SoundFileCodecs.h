#pragma once

#include "Platform/AudioFile/AudioFileReader.h"
#include "Platform/AudioFile/CafFlacWriter.h"
#include "Platform/AudioFile/PcmFileWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace corvanel::platform {

// What the sound-file module (Platform/Modules/SoundFile) does for the rest of the system: read and write
// the PCM files through libsndfile and the CAF files holding FLAC through libFLAC. With the codecs behind
// libsndfile they are eight libraries, mapped and relocated at every start of a program that links them,
// though only recording, playback and the passes touch audio files; so the code that calls them is a
// module of ours, opened at the first file.
//
// Any thread. Every failure is an AudioFileError.
class SoundFileCodecs {
public:
    // The module's codecs, opened at the first call. Throws AudioFileError (unsupported) naming the loader's
    // reason when the module or its libraries cannot be loaded; a later call tries again.
    static SoundFileCodecs& shared();

    // Each reader takes ownership of `fd` in every case. Null when libsndfile does not recognise the file.
    virtual std::unique_ptr<AudioFileReader> openPcmReader(int fd, const std::filesystem::path& path) = 0;
    // A CAF file holding mono FLAC, as CafFlacWriter writes it (CafFlacReader's errors).
    virtual std::unique_ptr<AudioFileReader> openCafFlacReader(int fd, const std::filesystem::path& path) = 0;
    virtual std::unique_ptr<PcmFileWriter::Engine> createPcmWriter(const std::filesystem::path& path,
                                                                   PcmFileWriter::Container container,
                                                                   PcmFileWriter::Sample sample,
                                                                   int sampleRate, int channels,
                                                                   PcmFileWriter::Options options) = 0;
    virtual std::unique_ptr<CafFlacWriter::Engine> createCafFlacWriter(const std::filesystem::path& path,
                                                                       std::uint32_t sampleRate) = 0;

protected:
    ~SoundFileCodecs() = default;
};

} // namespace corvanel::platform
