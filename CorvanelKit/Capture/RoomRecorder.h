#pragma once

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelKit/Capture/AudioChunk.h"
#include "CorvanelKit/Capture/LiveAudioQueue.h"
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/PcmBuffer.h"
#include "Platform/Audio/SoundServer.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace corvanel {

// Records one track, from the microphone or from an audio file played in as if it were live, into
// numbered one-minute segment files, with a live stream of the audio for captions and a level stream for
// a meter. The user may pause and resume it, and its owner may let go of the input and take it again;
// every interruption is a cut, which leaves one second of silence in the track (none before the first
// audio) and is reported with the track at the stop. Only the first failure after a start reaches the
// owner; the track written until then stays on disk and the stop still returns it.
//
// The one-track counterpart of CaptureEngine, which records calls (and rooms); nothing in the application
// starts one.
//
// Threads: every public operation may be called from any thread; they run one at a time. The input only
// hands what it hears to a bounded stream; one pump thread writes it, publishes it live and sends the
// levels. The failure callback runs on the recorder's own task queue, never with its lock held, so it may
// call back into the recorder.
class RoomRecorder {
public:
    // What is recorded, fixed at creation.
    struct Input {
        enum class Kind { file, microphone };
        Kind kind = Kind::microphone;
        std::filesystem::path url;
        // Of a file: 1 plays it in real time, 2 twice as fast.
        double speed = 1;

        static Input file(std::filesystem::path url, double speed) { return {Kind::file, std::move(url), speed}; }
        static Input microphone() { return {}; }
    };

    struct Failure {
        enum class Kind {
            write,          // the segment writer failed; `message` is its sentence
            microphone,     // the microphone stream failed; `message` is its own
            inputChanged,   // the input device changed and every restart failed
            bufferOverflow, // saving fell too far behind the input
        };
        Kind kind = Kind::write;
        std::string message;
        bool operator==(const Failure&) const = default;
    };
    using FailureHandler = std::function<void(const Failure&)>;

    // A cut as the stopped track holds it: where, in seconds of the track, and how long it lasted on the
    // wall clock.
    struct Pause {
        double at = 0;
        double length = 0;
        bool operator==(const Pause&) const = default;
    };

    struct Stopped {
        SegmentedAudioWriter::TrackSummary track;
        std::vector<Pause> pauses;
    };

    struct Started {
        LiveAudioQueue::Stream live;
        // Keeps only the newest level.
        std::shared_ptr<Channel<float>> levels;
    };

    // A start while the recorder already records.
    class RecorderError : public Error {
    public:
        enum class Code { alreadyRunning };
        RecorderError() : Error("The recording could not start because this recorder is already recording.") {}
        Code code() const noexcept { return Code::alreadyRunning; }
    };

    using OnChunk = std::function<void(std::shared_ptr<platform::PcmBuffer>, std::uint64_t hostTime)>;

    // The microphone as the recorder uses it: MicrophoneCapture in the product, whose threads it follows.
    class Microphone {
    public:
        virtual ~Microphone() = default;
        // Without a format the microphone picks its own; with one, what it hears is converted to it.
        virtual void start(std::optional<platform::AudioFormat> format, OnChunk onChunk,
                           std::function<void()> onConfigurationChange,
                           std::function<void(const std::string&)> onFailure) = 0;
        virtual std::optional<platform::AudioFormat> format() const = 0;
        // Throws when the new input cannot be taken up.
        virtual bool restartAfterInputChange() = 0;
        virtual void stop() = 0;
    };
    static std::unique_ptr<Microphone> microphone(std::shared_ptr<platform::SoundServer> server);

    struct Options {
        // Host time now; the machine's monotonic clock unless a test sets it.
        std::function<std::uint64_t()> now;
        // The wall clock, for the lengths of the cuts.
        std::function<Date()> date;
        // Waits, returning early when `stop` is requested: the file's pacing and the restart delays.
        std::function<void(std::chrono::nanoseconds, std::stop_token)> sleep;
        SegmentedAudioWriter::SegmentFileOpener segmentOpener = SegmentedAudioWriter::openCafSegment;
    };

    static constexpr double segmentDuration = 60;
    static constexpr std::size_t rawBufferLimit = 1024;
    static constexpr double liveLimit = 45;
    static constexpr std::uint32_t fileFramesPerRead = 4096;
    static constexpr double cutSilence = 1.0;
    static constexpr double levelInterval = 0.05;

    RoomRecorder(Input input, std::shared_ptr<platform::SoundServer> server);
    RoomRecorder(Input input, std::unique_ptr<Microphone> microphone, Options options);
    ~RoomRecorder();
    RoomRecorder(const RoomRecorder&) = delete;
    RoomRecorder& operator=(const RoomRecorder&) = delete;

    // Starts the input, the writer in `folder` and the pump. Throws RecorderError while running, the
    // input's error (the microphone's, or AudioFileError for the file), MicrophoneCapture::MicError
    // noUsableInput without a format for the track, and the writer's error; a failed start leaves nothing
    // running.
    Started start(const std::filesystem::path& folder, FailureHandler onFailure);
    // Writes what was already heard, closes the track and reports it with its cuts; none when not running.
    std::optional<Stopped> stop();
    void pause();
    void resume();
    // Lets go of the input while the recording stays open (a cut), and takes it again: a file is read
    // again from its first frame. `resumeInput` throws the input's error.
    void suspendInput();
    void resumeInput();

    bool isRunning() const;

private:
    // What the input hands to the pump.
    struct Heard {
        enum class Kind { audio, cut, kept };
        Kind kind = Kind::audio;
        AudioChunk chunk;
        std::size_t cut = 0;
    };
    struct Cut {
        std::optional<double> at;
        Date began;
        std::optional<Date> ended;
    };
    using Raw = Channel<Heard>;

    void startInput();
    void stopInput();
    std::optional<platform::AudioFormat> inputFormat() const;
    void markCut(bool opening);
    void openCut();
    void runPump(std::shared_ptr<Raw> raw, platform::AudioFormat format, std::shared_ptr<SegmentedAudioWriter> writer,
                 std::shared_ptr<LiveAudioQueue> live);
    bool writeBuffer(const AudioChunk& chunk, SegmentedAudioWriter& writer, LiveAudioQueue& live, double& written);
    void readFile(std::stop_token stop, std::unique_ptr<platform::AudioFileReader> file, std::shared_ptr<Raw> raw,
                  std::shared_ptr<Channel<bool>> go);
    // Lets the file reader just started begin to read.
    void releaseInput();
    void take(const std::shared_ptr<Raw>& raw, Heard heard);
    void noteSavingBehind();
    void failMicrophone(const std::string& message);
    void restartMicrophone();
    void sendLevel(const platform::PcmBuffer& buffer, std::uint64_t hostTime);
    // Fails once per start: sets `didFail`, stops the input and queues the callback.
    void fail(Failure failure);

    const Input input_;
    std::unique_ptr<Microphone> mic_;
    Options options_;

    // Public operations take `operations_` and then `mutex_`; the pump and the queued tasks only `mutex_`,
    // which a stop lets go of while it waits for the pump to write what was queued.
    std::mutex operations_;
    mutable std::mutex mutex_;
    std::jthread player_;
    std::shared_ptr<Channel<bool>> playerGo_;
    std::shared_ptr<SegmentedAudioWriter> writer_;
    std::optional<platform::AudioFormat> format_;
    std::shared_ptr<Raw> raw_;
    std::shared_ptr<LiveAudioQueue> live_;
    std::shared_ptr<Channel<float>> levels_;
    std::jthread pump_;
    FailureHandler onFailure_;
    bool isRunning_ = false;
    bool isCapturing_ = false;
    bool isHeld_ = false;
    bool isRestarting_ = false;
    bool didFail_ = false;
    std::uint64_t lastLevel_ = 0;
    std::vector<Cut> cuts_;
    // Ends the restart walk's waits when the recorder goes.
    std::stop_source closing_;
    // Failure reports and restarts, after the callback that caused them has returned. Last, so that it
    // drains while everything else exists.
    std::unique_ptr<SerialQueue> tasks_;
};

} // namespace corvanel
