#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Library/PlaybackSampleSource.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanel {

namespace platform {
class AudioFileReader;
class Resampler;
} // namespace platform

// Reads a recorded track (its segment files, or its one compacted file) in order as one continuous
// stream of mono float samples at the rate the caller chooses. Files of another rate or layout are
// converted on the way: the first channel is taken, and the resampler keeps its state from one file to
// the next while their format stays the same, so a segment boundary leaves no click and drops no sample.
//
// It only reads. Before every step that can take time it checks `stopToken` and throws CancellationError
// when a stop was requested. One reader serves one task at a time and holds no lock. It moves forward
// only; a caller that needs the track again makes a new reader. Errors: ReadError for a file that cannot
// be opened and for an output format that cannot be made; read and conversion failures inside a file
// pass on as the audio layer reports them (platform::AudioFileError, std::runtime_error).
class TrackReader : public PlaybackSampleSource {
public:
    class ReadError : public Error {
    public:
        enum class Code { unreadableSegment, invalidFormat };

        // `name` is the file's last path component, `reason` the audio layer's description.
        static ReadError unreadableSegment(std::string name, std::string reason);
        static ReadError invalidFormat();

        Code code() const noexcept { return code_; }
        const std::string& name() const noexcept { return name_; }
        const std::string& reason() const noexcept { return reason_; }
        bool operator==(const ReadError& other) const {
            return code_ == other.code_ && name_ == other.name_ && reason_ == other.reason_;
        }

    private:
        ReadError(Code code, std::string message, std::string name, std::string reason);
        Code code_;
        std::string name_;
        std::string reason_;
    };

    // The rate at which the final passes read tracks.
    static constexpr double transcriptionRate = 16000;
    // Frames read from a file in one step.
    static constexpr std::size_t blockFrames = 65536;

    // Throws ReadError::invalidFormat when `sampleRate` is not a usable rate. Opens no file yet.
    TrackReader(std::vector<std::filesystem::path> urls, double sampleRate, std::stop_token stopToken = {});
    ~TrackReader() override;
    TrackReader(const TrackReader&) = delete;
    TrackReader& operator=(const TrackReader&) = delete;

    double sampleRate() const noexcept { return sampleRate_; }
    const std::vector<std::filesystem::path>& urls() const noexcept { return urls_; }

    // Up to `count` samples; fewer only at the end of the track, an empty list once it has ended.
    std::vector<float> read(std::int64_t count) override;
    // The next non-empty block of converted samples, or none at the end (also when asked again).
    std::optional<std::vector<float>> nextBuffer();
    // Every sample not yet handed out.
    std::vector<float> readAll();
    // Hands the samples not yet handed out to `chunk`, block by block, to the end of the track. An
    // exception thrown by `chunk` ends the walk and passes on.
    void readChunks(const std::function<void(const float* samples, std::size_t count)>& chunk);

    // The number of samples the files give at `sampleRate`, from their lengths alone. Throws
    // ReadError::unreadableSegment for the first file that cannot be opened.
    static std::int64_t estimatedCount(const std::vector<std::filesystem::path>& urls, double sampleRate,
                                       std::stop_token stopToken = {});
    // The samples from position `start` up to `end`. Files already in the output format are entered at
    // `start` directly; others are read and the samples before `start` thrown away.
    static std::vector<float> samples(std::int64_t start, std::int64_t end,
                                      const std::vector<std::filesystem::path>& urls, double sampleRate,
                                      std::stop_token stopToken = {});

private:
    struct InputFormat {
        double sampleRate = 0;
        int channels = 0;
        bool operator==(const InputFormat&) const = default;
    };
    struct InputBuffer {
        std::vector<float> samples; // interleaved by channel
        InputFormat format;
    };

    std::optional<InputBuffer> nextInputBuffer();
    std::vector<float> convert(InputBuffer buffer);
    std::optional<std::vector<float>> drain();
    void checkCancellation() const;
    bool isOutputFormat(const InputFormat& format) const;

    double sampleRate_;
    std::vector<std::filesystem::path> urls_;
    std::stop_token stopToken_;
    std::size_t nextFile_ = 0;
    std::unique_ptr<platform::AudioFileReader> file_;
    // Turns the current input format into the output: the first channel, resampled when the rates differ.
    std::unique_ptr<platform::Resampler> converter_;
    std::optional<InputFormat> converterInput_;
    bool drained_ = false;
    std::vector<float> pending_;
    std::size_t pendingIndex_ = 0;
};

} // namespace corvanel
