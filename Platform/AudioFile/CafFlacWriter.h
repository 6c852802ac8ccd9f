#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace corvanel::platform {

// Writes a mono track of 16-bit samples as a CAF file holding FLAC: libFLAC codes the frames, and the CAF
// chunks around them are ours. Each FLAC frame is one CAF packet of `framesPerPacket` frames (the last
// may be shorter); the packet table's valid-frame count is exactly the number of frames written, so a
// reader knows the length without decoding.
//
// The file grows as samples arrive: frames go straight to disk and only the packet sizes (a few bytes a
// packet) stay in memory. The file is complete only after `finish`; one abandoned before is not a valid
// CAF file and is for the caller to remove. One thread at a time. Failures are AudioFileError.
class CafFlacWriter {
public:
    static constexpr std::uint32_t framesPerPacket = 4096;
    // The stream description's format flags: the samples given to the coder were 16-bit.
    static constexpr std::uint32_t formatFlags = 1;

    // Creates (or truncates) `path`, private to the user. Throws unsupported for a rate FLAC cannot carry.
    CafFlacWriter(const std::filesystem::path& path, std::uint32_t sampleRate);
    ~CafFlacWriter();
    CafFlacWriter(const CafFlacWriter&) = delete;
    CafFlacWriter& operator=(const CafFlacWriter&) = delete;

    void write(const std::int16_t* samples, std::size_t count);
    // Codes what is left, writes the packet table, completes the headers and closes the file.
    void finish();

    std::int64_t framesWritten() const noexcept { return engine_->framesWritten(); }

    // The writer of the sound-file module (SoundFileCodecs), which links libFLAC.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual void write(const std::int16_t* samples, std::size_t count) = 0;
        virtual void finish() = 0;
        virtual std::int64_t framesWritten() const noexcept = 0;
    };

private:
    std::unique_ptr<Engine> engine_;
};

} // namespace corvanel::platform
