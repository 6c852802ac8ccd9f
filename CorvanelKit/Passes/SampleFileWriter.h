#pragma once

#include <filesystem>
#include <memory>
#include <span>

namespace corvanel {
namespace platform {
class PcmFileWriter;
}

// Writes a stream of 32-bit float samples at 16 kHz, one channel, into a CAF file block by block, so that a
// long signal never has to be held in memory as a whole (the echo estimate of the final pass, "echo.caf").
// The file is made, private to the user, on the first non-empty write; a writer that only ever receives
// empty runs makes no file.
//
// `close` completes the file and reports a failure, so the caller can fail rather than hand on a short
// file; the destructor closes too, silently, for a writer abandoned on an error path. One task at a time.
class SampleFileWriter {
public:
    static constexpr int sampleRate = 16000;

    explicit SampleFileWriter(std::filesystem::path url);
    ~SampleFileWriter();
    SampleFileWriter(const SampleFileWriter&) = delete;
    SampleFileWriter& operator=(const SampleFileWriter&) = delete;

    const std::filesystem::path& url() const noexcept { return url_; }

    // Appends the samples; an empty run does nothing. Throws platform::AudioFileError when the file cannot
    // be made or written (a partly written file stays where it is), std::logic_error after `close`.
    void write(std::span<const float> samples);
    // Completes the file's header and closes it; nothing when no file was made. Throws
    // platform::AudioFileError when the close fails. Later calls do nothing.
    void close();

private:
    std::filesystem::path url_;
    std::unique_ptr<platform::PcmFileWriter> file_;
    bool closed_ = false;
};

} // namespace corvanel
