#pragma once

#include "Platform/AudioFile/AudioFileReader.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace corvanel::platform {

// Reads a CAF file holding mono FLAC, as CafFlacWriter writes it: our own parse of the chunks, libFLAC for
// the frames. The packet table gives the length and lets a seek start decoding at the packet that holds
// the frame, without decoding what lies before it.
class CafFlacReader final : public AudioFileReader {
public:
    // Takes ownership of `fd`. Throws notAudio when the file is not a CAF file of this kind or is
    // damaged, unsupported for FLAC of more than one channel.
    CafFlacReader(int fd, const std::filesystem::path& path);
    ~CafFlacReader() override;

    std::int64_t position() const override { return position_; }
    void seek(std::int64_t frame) override;
    std::size_t readFloat(float* into, std::size_t frames) override;
    std::size_t readInt16(std::int16_t* into, std::size_t frames) override;

    struct Decoder; // libFLAC's callbacks reach the reader's state through this

private:
    [[noreturn]] void damaged() const;
    // Decodes the next frame into `decoded_`; false at the end of the stream.
    bool decodeNext();

    std::filesystem::path path_;
    int fd_ = -1;
    std::unique_ptr<Decoder> decoder_;
    std::int64_t priming_ = 0;
    std::vector<std::int64_t> packetOffsets_; // byte offset of each packet in the data
    std::vector<std::int64_t> packetFrames_;  // first frame of each packet, priming included
    std::vector<std::int16_t> decoded_;       // samples of the current frame not yet handed out
    std::size_t decodedIndex_ = 0;
    std::vector<std::int16_t> scratch_; // float reads decode through this
    std::int64_t position_ = 0;
};

} // namespace corvanel::platform
