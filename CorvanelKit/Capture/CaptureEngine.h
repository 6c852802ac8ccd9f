#pragma once

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelKit/Capture/AudioChunk.h"
#include "CorvanelKit/Capture/LiveAudioQueue.h"
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"
#include "CorvanelKit/Capture/SessionClock.h"
#include "CorvanelKit/Capture/SystemTrackWatch.h"
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/SoundServer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace corvanel {

// Records one call into two tracks: the far side from the system audio and the user from the microphone.
// The sources' threads only hand each buffer, with the host time of its first frame, to a bounded raw
// stream of its track; one pump thread per track takes the buffers in capture order, places each on the
// session clock (which leaves paused time out), writes it to the track's segment writer, publishes it to
// the track's live queue and keeps the levels. Pauses leave one second of silence in both tracks; short
// breaks after a pause are filled with silence, and a track whose timeline breaks stops being written. The
// first failure of a recording, and only that one, reaches the owner's failure callback.
//
// The engine's state is guarded by one lock, held for each step of a pump, a pause, a resume and the
// parts of start and stop that do not wait on a source; every public operation may be called from any
// thread. The failure callback runs on the engine's own task queue and the checkpoint callback on a
// thread of its own, never with the engine's lock held, so both may call back into the engine.
class CaptureEngine {
public:
    enum class Lifecycle { idle, starting, running, stopping };

    // What a raw stream carries: audio, or the mark of a pause at a host time.
    struct Captured {
        enum class Kind { audio, pause };
        Kind kind = Kind::audio;
        AudioChunk chunk;
        std::uint64_t pauseHostTime = 0;
    };

    struct Levels {
        float microphone = 0;
        float system = 0;
        bool operator==(const Levels&) const = default;
    };

    struct PausedAudio {
        AudioSource source = AudioSource::microphone;
        AudioChunk chunk;
    };

    // The consumers' streams of the two live queues.
    struct TrackStreams {
        LiveAudioQueue::Stream microphone;
        LiveAudioQueue::Stream system;
    };

    // The six ways a recording stops by itself; handed to the failure callback, never thrown.
    struct Failure {
        enum class Kind {
            write,
            bufferOverflow,
            timelineDiscontinuity,
            microphoneCaptureFailed,
            systemAudioCaptureFailed,
            microphoneConfigurationChanged,
        };
        Kind kind = Kind::write;
        std::optional<AudioSource> track;
        std::string message;
        double seconds = 0;

        static Failure write(AudioSource track, std::string message) { return {Kind::write, track, std::move(message), 0}; }
        static Failure bufferOverflow(AudioSource track) { return {Kind::bufferOverflow, track, {}, 0}; }
        static Failure timelineDiscontinuity(AudioSource track, double seconds) {
            return {Kind::timelineDiscontinuity, track, {}, seconds};
        }
        static Failure microphoneCaptureFailed(std::string message) {
            return {Kind::microphoneCaptureFailed, std::nullopt, std::move(message), 0};
        }
        static Failure systemAudioCaptureFailed(std::string message) {
            return {Kind::systemAudioCaptureFailed, std::nullopt, std::move(message), 0};
        }
        static Failure microphoneConfigurationChanged() { return {Kind::microphoneConfigurationChanged, std::nullopt, {}, 0}; }
        bool operator==(const Failure&) const = default;
    };

    struct SessionResult {
        SegmentedAudioWriter::TrackSummary microphone;
        SegmentedAudioWriter::TrackSummary system;
        SessionClock clock;
        // Offsets of each track's first frame from the origin; 0 for a track without audio.
        double microphoneStart = 0;
        double systemStart = 0;
        // Session seconds of the earlier track's first frame; 0 when neither has audio.
        double origin = 0;
        // Measured from the origin.
        std::vector<Meeting::Pause> pauses;
    };

    struct Started {
        TrackStreams tracks;
        // Keeps only the newest value.
        std::shared_ptr<Channel<Levels>> levels;
    };

    // Starting while a recording runs.
    class EngineError : public Error {
    public:
        EngineError() : Error("The recording could not start because another one is still running.") {}
    };

    using OnChunk = std::function<void(std::shared_ptr<platform::PcmBuffer>, std::uint64_t hostTime)>;
    using OnMessage = std::function<void(const std::string& message)>;
    using FailureHandler = std::function<void(const Failure&)>;
    // Track offsets (microphone, system) in seconds, to be saved with the meeting.
    using CheckpointHandler = std::function<void(double microphone, double system)>;

    // The system audio as the engine uses it: SystemAudioTap in the product.
    class SystemSource {
    public:
        virtual ~SystemSource() = default;
        // Returns once the capture runs; throws when it cannot start.
        virtual void start(OnChunk onChunk, OnMessage onFailure) = 0;
        virtual void stop() = 0;
        virtual std::optional<platform::AudioFormat> format() const = 0;
    };

    // The microphone as the engine uses it: MicrophoneCapture in the product.
    class MicrophoneSource {
    public:
        virtual ~MicrophoneSource() = default;
        virtual void start(OnChunk onChunk, std::function<void()> onConfigurationChange, OnMessage onFailure) = 0;
        virtual std::optional<platform::AudioFormat> format() const = 0;
        // Throws when the changed input cannot be taken up.
        virtual bool restartAfterInputChange() = 0;
        virtual void stop() = 0;
    };

    static std::unique_ptr<SystemSource> systemTap(std::shared_ptr<platform::SoundServer> server);
    static std::unique_ptr<MicrophoneSource> microphone(std::shared_ptr<platform::SoundServer> server);

    struct Options {
        // Host time now; the machine's monotonic clock unless a test drives it.
        std::function<std::uint64_t()> now;
        // Waits before a microphone restart; returns early when `stop` is requested.
        std::function<void(std::chrono::milliseconds, std::stop_token)> sleep;
        SegmentedAudioWriter::SegmentFileOpener segmentOpener = SegmentedAudioWriter::openCafSegment;
    };

    static constexpr double segmentDuration = 60;
    static constexpr std::size_t rawBufferLimit = 1024;
    static constexpr std::size_t pausedBufferLimit = 512;
    static constexpr double liveLimit = 45;
    static constexpr double levelInterval = 0.066;
    static constexpr double pauseGap = 1.0;
    static constexpr double continuityTolerance = 0.5;
    static constexpr double longestFilledLag = 10;
    static constexpr double lateNotice = 0.05;
    // The silence of a pause or a late track is written in blocks of at most this many seconds.
    static constexpr double silenceBlock = 1.0;

    explicit CaptureEngine(std::shared_ptr<platform::SoundServer> server);
    CaptureEngine(std::unique_ptr<SystemSource> system, std::unique_ptr<MicrophoneSource> microphone,
                  Options options);
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Makes the track folders "microphone" and "system" under `folder` and starts both sources. Throws
    // EngineError when not idle, CancellationError when a stop came during the start, the sources' and the
    // writers' own errors otherwise; a failed start leaves the engine idle and what was written on disk.
    Started start(const std::filesystem::path& folder, FailureHandler onFailure, CheckpointHandler onCheckpoint);
    // The audio heard while paused, until the resume or the stop (newest values kept); none when not
    // running, already paused or after a failure.
    std::shared_ptr<Channel<PausedAudio>> pause();
    void resume();
    // Drains both tracks and reports them; none when the engine was not running with both writers.
    std::optional<SessionResult> stop();

    SessionClock clock() const;
    bool isPaused() const;
    Lifecycle lifecycle() const;
    std::optional<double> origin() const;
    std::optional<double> trackStart(AudioSource track) const;
    double sessionSeconds(std::uint64_t hostTime) const;
    std::vector<Meeting::Pause> pauses() const;

private:
    struct Track {
        std::unique_ptr<SegmentedAudioWriter> writer;
        std::unique_ptr<LiveAudioQueue> live;
        std::shared_ptr<Channel<Captured>> raw;
        std::jthread pump;
        std::optional<std::uint64_t> lastCut;
        std::optional<platform::AudioFormat> lastFormat;
        std::optional<double> start;
        std::optional<double> end;
        double lastLevelCalculation = 0;
        bool resuming = false;
        bool failed = false;
    };

    Track& track(AudioSource source) { return source == AudioSource::microphone ? microphone_ : system_; }
    const Track& track(AudioSource source) const {
        return source == AudioSource::microphone ? microphone_ : system_;
    }
    std::uint64_t now() const { return options_.now(); }

    void intake(AudioSource source, const std::shared_ptr<Channel<Captured>>& raw,
                std::shared_ptr<platform::PcmBuffer> buffer, std::uint64_t hostTime);
    OnChunk intakeOf(AudioSource source);
    void reportOverflow(AudioSource source);
    void runPump(AudioSource source, std::shared_ptr<Channel<Captured>> raw);
    void handle(AudioSource source, Captured value);
    void markPause(AudioSource source, std::uint64_t pauseHostTime);
    void toPaused(AudioSource source, AudioChunk chunk);
    void place(AudioSource source, AudioChunk chunk);
    bool write(AudioSource source, const AudioChunk& chunk, double at);
    // Zeros of `seconds` at the track's end, in blocks; false when a block could not be written.
    bool writeSilence(AudioSource source, double seconds, std::uint64_t hostTime);
    void timelineBreak(AudioSource source, double gap);
    void writeFailure(AudioSource source, const std::string& message);
    void report(Failure failure);
    void microphoneFailed(const std::string& message);
    void systemAudioFailed(const std::string& message);
    void microphoneChanged();
    void restartMicrophone(std::stop_token stop);
    std::optional<double> originLocked() const;
    std::pair<double, double> trackOffsetsLocked() const;
    void cleanUpFailedStart(std::unique_lock<std::mutex>& lock, bool microphoneStarted);
    void finishCheckpoints(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<SystemSource> tap_;
    std::unique_ptr<MicrophoneSource> mic_;
    Options options_;

    mutable std::mutex mutex_;
    Track microphone_;
    Track system_;
    std::shared_ptr<Channel<Levels>> levels_;
    bool isPaused_ = false;
    std::shared_ptr<Channel<PausedAudio>> paused_;
    SessionClock clock_;
    Levels latestLevels_;
    double lastLevelsYield_ = 0;
    Lifecycle lifecycle_ = Lifecycle::idle;
    SystemTrackWatch systemWatch_;
    FailureHandler failureHandler_;
    std::shared_ptr<Channel<std::pair<double, double>>> checkpoints_;
    std::jthread checkpointTask_;
    bool didCheckpointTrackOffsets_ = false;
    bool didReportFailure_ = false;
    bool restartingMicrophone_ = false;
    std::jthread restartTask_;
    // Work handed on from the sources' threads. Last, so that it drains while everything else exists.
    std::unique_ptr<SerialQueue> tasks_;
};

} // namespace corvanel
