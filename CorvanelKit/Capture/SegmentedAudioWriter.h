#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/PcmBuffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvanel {

// Stores one recorded track as numbered segment files in its track folder: "0000.caf", "0001.caf", ...,
// CAF holding signed 16-bit little-endian mono PCM at the source's rate, a new file whenever the open one
// holds a segment's worth of frames (a buffer is never split across two files). Only the first channel of
// what it is given is written, and it never resamples.
//
// Every segment's header is brought up to date after each write, so a crash leaves every finished segment
// readable and the current one readable up to its last complete write. The writer never deletes a file.
//
// Its operations are serialised by one lock, so any thread may call them; a track's buffers are given in
// capture order.
class SegmentedAudioWriter {
public:
    struct TrackSummary {
        std::vector<std::filesystem::path> segmentURLs;
        std::int64_t totalFrames = 0;
        double sampleRate = 0;

        double duration() const { return sampleRate > 0 ? totalFrames / sampleRate : 0; }
        bool operator==(const TrackSummary&) const = default;
    };

    class WriterError : public Error {
    public:
        enum class Code { unsupportedFormat };
        static WriterError unsupportedFormat() {
            return WriterError(Code::unsupportedFormat, "The recorded audio arrived in a format Corvanel can’t save.");
        }
        Code code() const noexcept { return code_; }

    private:
        WriterError(Code code, std::string message) : Error(std::move(message)), code_(code) {}
        Code code_;
    };

    // One open segment file; the seam through which tests fail creations and writes.
    class SegmentFile {
    public:
        virtual ~SegmentFile() = default;
        virtual void write(const std::int16_t* samples, std::size_t count) = 0;
    };
    using SegmentFileOpener = std::function<std::unique_ptr<SegmentFile>(const std::filesystem::path&, int sampleRate)>;

    // The CAF files of a recording, through libsndfile.
    static std::unique_ptr<SegmentFile> openCafSegment(const std::filesystem::path& path, int sampleRate);
    // "%04d.caf".
    static std::string segmentName(std::int64_t index);

    // Throws unsupportedFormat for a format that is not float or whose rate cannot be stored, and the
    // file system's error when the folder cannot be made. Opens no file.
    SegmentedAudioWriter(std::filesystem::path directory, const platform::AudioFormat& format, double segmentDuration,
                         SegmentFileOpener opener = openCafSegment);
    ~SegmentedAudioWriter();
    SegmentedAudioWriter(const SegmentedAudioWriter&) = delete;
    SegmentedAudioWriter& operator=(const SegmentedAudioWriter&) = delete;

    // Appends the buffer. Throws unsupportedFormat for a buffer of another rate, and the file system's
    // error when a segment cannot be made or written; the frames of a failed write are not counted.
    void write(const platform::PcmBuffer& buffer);
    // Closes the open segment and reports the track. A later write starts the next segment.
    TrackSummary finish();

    const std::filesystem::path& directory() const noexcept { return directory_; }
    std::int64_t framesPerSegment() const noexcept { return framesPerSegment_; }
    double sampleRate() const noexcept { return sampleRate_; }

private:
    void startNextSegment();

    const std::filesystem::path directory_;
    const double sampleRate_;
    const std::int64_t framesPerSegment_;
    const SegmentFileOpener opener_;
    std::mutex mutex_;
    std::unique_ptr<SegmentFile> currentFile_;
    std::int64_t currentIndex_ = 0;
    std::int64_t framesInCurrentSegment_ = 0;
    std::int64_t totalFrames_ = 0;
    std::vector<std::filesystem::path> segmentURLs_;
    std::vector<std::int16_t> samples_;
};

} // namespace corvanel
