#include "Platform/AudioFile/SoundFileCodecs.h"
#include "Platform/Modules/SoundFile/CafFlacReader.h"
#include "Platform/Modules/SoundFile/SndfileAudioReader.h"
#include "Platform/Modules/SoundFile/SoundFileWriters.h"

namespace corvanel::platform {
namespace {

class SndfileAndFlac final : public SoundFileCodecs {
public:
    std::unique_ptr<AudioFileReader> openPcmReader(int fd, const std::filesystem::path& path) override {
        return SndfileAudioReader::open(fd, path);
    }
    std::unique_ptr<AudioFileReader> openCafFlacReader(int fd, const std::filesystem::path& path) override {
        return std::make_unique<CafFlacReader>(fd, path);
    }
    std::unique_ptr<PcmFileWriter::Engine> createPcmWriter(const std::filesystem::path& path,
                                                           PcmFileWriter::Container container,
                                                           PcmFileWriter::Sample sample, int sampleRate,
                                                           int channels,
                                                           PcmFileWriter::Options options) override {
        return makeSndfileWriter(path, container, sample, sampleRate, channels, options);
    }
    std::unique_ptr<CafFlacWriter::Engine> createCafFlacWriter(const std::filesystem::path& path,
                                                               std::uint32_t sampleRate) override {
        return makeCafFlacEncoder(path, sampleRate);
    }
};

} // namespace
} // namespace corvanel::platform

// The module's one entry: SoundFileCodecs opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::SoundFileCodecs*
corvanel_sound_file_codecs() {
    static corvanel::platform::SndfileAndFlac codecs;
    return &codecs;
}
