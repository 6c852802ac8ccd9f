#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace corvanel::platform {

// What an audio file holds, as stored.
struct AudioStreamInfo {
    std::string formatID; // four-character coding: "lpcm", "flac", "aac ", or the decoder's name otherwise
    double sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // of the stored samples; 0 where the coding has no fixed sample size

    bool operator==(const AudioStreamInfo&) const = default;
};

// Reads one audio file frame by frame, whatever its container: CAF and WAV PCM through libsndfile, our
// own CAF holding FLAC, and anything else FFmpeg decodes (the AAC playback file). Samples come out
// interleaved by channel, as 32-bit floats in [-1, 1) or as 16-bit integers, from the read position on.
//
// A reader is used by one thread at a time. Every failure is an AudioFileError.
class AudioFileReader {
public:
    // Opens the file for reading. Throws notFound when nothing is at the path, noPermission when it may
    // not be read, notAudio when no decoder recognises it.
    // A file that states a rate outside `isUsableSampleRate` is damaged (notAudio).
    static std::unique_ptr<AudioFileReader> open(const std::filesystem::path& path);

    // The rates a recording or an imported file can have. Sizes of buffers and conversions follow from
    // the rate, so a file's own rate is checked before anything is sized from it; NaN is refused.
    static constexpr double minimumSampleRate = 1000;
    static constexpr double maximumSampleRate = 384000;
    static constexpr bool isUsableSampleRate(double rate) {
        return rate >= minimumSampleRate && rate <= maximumSampleRate;
    }

    virtual ~AudioFileReader() = default;

    const AudioStreamInfo& info() const noexcept { return info_; }
    // Frames in the file (one frame holds one sample of each channel).
    std::int64_t length() const noexcept { return length_; }
    virtual std::int64_t position() const = 0;
    // Moves the read position; a frame past the end leaves the reader at its end.
    virtual void seek(std::int64_t frame) = 0;
    // Read up to `frames` frames into `into` (room for frames x channels samples) and answer how many
    // were read; 0 only at the end of the file.
    virtual std::size_t readFloat(float* into, std::size_t frames) = 0;
    virtual std::size_t readInt16(std::int16_t* into, std::size_t frames) = 0;

protected:
    AudioStreamInfo info_;
    std::int64_t length_ = 0;
};

} // namespace corvanel::platform
