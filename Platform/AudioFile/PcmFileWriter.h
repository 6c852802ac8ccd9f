#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace corvanel::platform {

// Writes PCM audio files through libsndfile: CAF or WAV, 16-bit integer or 32-bit float samples,
// interleaved by channel. The header is complete after `close` (or the destructor).
class PcmFileWriter {
public:
    enum class Container { caf, wav };
    enum class Sample { int16, float32 };

    // Creates or truncates `path`. Throws AudioFileError.
    PcmFileWriter(const std::filesystem::path& path, Container container, Sample sample, int sampleRate,
                  int channels);
    ~PcmFileWriter();
    PcmFileWriter(const PcmFileWriter&) = delete;
    PcmFileWriter& operator=(const PcmFileWriter&) = delete;

    void writeFloat(const float* frames, std::size_t count);
    void writeInt16(const std::int16_t* frames, std::size_t count);
    void close();

private:
    void* file_; // SNDFILE*
    std::filesystem::path path_;
};

} // namespace corvanel::platform
