#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace corvanel::platform {

// Writes PCM audio files through libsndfile: CAF or WAV, 16-bit integer or 32-bit float samples,
// interleaved by channel. The header is complete after `close` (or the destructor).
class PcmFileWriter {
public:
    enum class Container { caf, wav };
    enum class Sample { int16, float32 };

    struct Options {
        // Created with mode 0600 and never through a symbolic link: for files that hold recordings.
        bool privateToUser = false;
        // The header is brought up to date after every write, so that a process killed mid-file leaves a
        // file that reads up to its last complete write.
        bool headerAfterEveryWrite = false;
        // Little-endian samples; CAF files are otherwise big-endian.
        bool littleEndian = false;
    };

    // Creates or truncates `path`. Throws AudioFileError.
    PcmFileWriter(const std::filesystem::path& path, Container container, Sample sample, int sampleRate,
                  int channels);
    PcmFileWriter(const std::filesystem::path& path, Container container, Sample sample, int sampleRate,
                  int channels, Options options);
    ~PcmFileWriter();
    PcmFileWriter(const PcmFileWriter&) = delete;
    PcmFileWriter& operator=(const PcmFileWriter&) = delete;

    void writeFloat(const float* frames, std::size_t count);
    void writeInt16(const std::int16_t* frames, std::size_t count);
    void close();

    // The writer of the sound-file module (SoundFileCodecs), which links libsndfile.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual void writeFloat(const float* frames, std::size_t count) = 0;
        virtual void writeInt16(const std::int16_t* frames, std::size_t count) = 0;
        virtual void close() = 0;
    };

private:
    std::unique_ptr<Engine> engine_;
};

} // namespace corvanel::platform
