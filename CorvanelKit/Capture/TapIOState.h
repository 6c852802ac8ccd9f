#pragma once

#include "CorvanelKit/Capture/SampleClockSkips.h"
#include "Platform/Audio/PcmBuffer.h"
#include "Platform/Audio/SoundServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace corvanel {

// The system tap's restart budget: after an IO failure the tap starts again once per recording. A restart
// of the sound server does not use it up.
struct TapRecovery {
    struct Cause {
        enum class Kind { failure, serviceRestarted };
        Kind kind = Kind::failure;
        // The failure's message, for `failure`.
        std::string message;

        static Cause failure(std::string message) { return {Kind::failure, std::move(message)}; }
        static Cause serviceRestarted() { return {Kind::serviceRestarted, {}}; }
        bool operator==(const Cause&) const = default;
    };

    int failureRestartsLeft = 1;
};

// The half of the system tap that handles each IO cycle: it describes the delivered buffers, converts
// them to the wrap format when they differ, gathers them into batches of at least 4096 frames and hands
// each batch with the host time of its first frame to `onChunk`. It notices a device that stops delivering
// or delivers what cannot be read, reports that once per device (as a restart request while the budget
// lasts, then to `onFailure`), and after a restart fills the time the tap was away with silence when that
// is 10 seconds or less.
//
// Not thread-safe: every call, and every callback it makes, happens on the tap's IO queue.
class TapIOState {
public:
    using OnChunk = std::function<void(std::shared_ptr<platform::PcmBuffer>, std::uint64_t hostTime)>;
    using OnMessage = std::function<void(const std::string& message)>;

    static constexpr std::uint32_t batchFrames = 4096;
    static constexpr double continuityTolerance = 0.002;
    static constexpr double longestFilledGap = 10;

    static constexpr const char* stoppedDelivering = "The sound server stopped delivering continuous system-audio frames.";
    static constexpr const char* unsupportedLayout = "The sound server changed to an unsupported system-audio buffer layout.";
    static constexpr const char* couldNotConvert = "Corvanel could not convert the system-audio stream.";
    // Told to the owner when the sound server came back too late for the track to go on.
    static constexpr const char* serverBackTooLate =
        "The sound server restarted too late to keep recording system audio; the other side is no longer recorded.";

    // Told to the owner when the sound server went away and the tap could not start again on it.
    static constexpr const char* serverGone =
        "The sound server went away and system audio could not be recorded again; the other side is no longer "
        "recorded.";

    struct Signature {
        std::size_t bufferCount = 0;
        std::uint32_t channelsInFirst = 0;
        bool operator==(const Signature&) const = default;
    };

    // What `finish` hands back: the device's counters and the callbacks it took out of the state.
    struct Finished {
        int callbacks = 0;
        int delivered = 0;
        int handed = 0;
        int wrapFailures = 0;
        int zeroFrames = 0;
        std::string skipSummary;
        OnChunk onChunk;
        OnMessage onFailure;
        OnMessage onRestart;
    };

    // One IO cycle.
    void receive(std::span<const platform::CaptureBuffer> buffers, const platform::CaptureTime& time);

    // The device went away under the capture: it will deliver nothing more, frames or not so far.
    void deviceEnded();

    // Ends the track for good, as a gap too long to fill does: later restarts leave it silent.
    void endTrack() { hasEnded_ = true; }

    void resetForStart();
    void resetForDevice();
    Finished finish();

    void setFormat(std::optional<platform::AudioFormat> format) { format_ = format; }
    void setCallbacks(OnChunk onChunk, OnMessage onFailure, OnMessage onRestart);
    void setRestartCause(TapRecovery::Cause cause) { restartCause_ = std::move(cause); }

    const std::optional<platform::AudioFormat>& format() const { return format_; }
    int device() const { return device_; }
    bool hasEnded() const { return hasEnded_; }
    const TapRecovery& recovery() const { return recovery_; }
    std::optional<std::uint64_t> lastEnd() const { return lastEnd_; }
    int callbacks() const { return callbacks_; }
    int delivered() const { return delivered_; }
    int handed() const { return handed_; }
    int wrapFailures() const { return wrapFailures_; }
    int zeroFrames() const { return zeroFrames_; }
    int layoutChanges() const { return layoutChanges_; }

private:
    // Frames to append: one block when interleaved, else one block per channel.
    struct Frames {
        const float* const* blocks;
        std::uint32_t count;
    };

    void fail(const std::string& message);
    void handOut(std::shared_ptr<platform::PcmBuffer> buffer, std::uint64_t hostTime);
    void handOutBatch();
    void append(Frames frames, std::uint64_t hostTime);
    // False when the track has ended and the buffer must be dropped.
    bool bridgeGap(std::uint64_t hostTime, const TapRecovery::Cause& cause);
    void noteLayout(std::span<const platform::CaptureBuffer> buffers);

    std::optional<platform::AudioFormat> format_;
    OnChunk onChunk_;
    OnMessage onFailure_;
    OnMessage onRestart_;
    TapRecovery recovery_;
    std::optional<std::uint64_t> lastEnd_;
    std::optional<TapRecovery::Cause> restartCause_;
    bool hasEnded_ = false;
    std::shared_ptr<platform::PcmBuffer> batch_;
    std::uint64_t batchHostTime_ = 0;
    int device_ = 0;
    int callbacks_ = 0;
    int delivered_ = 0;
    int handed_ = 0;
    int wrapFailures_ = 0;
    int zeroFrames_ = 0;
    int layoutChanges_ = 0;
    Signature signature_;
    std::optional<platform::AudioFormat> sourceFormat_;
    // The conversion from `sourceFormat_` to `format_` is a channel mapping (the rates are the same);
    // `converter_` is that buffer, kept for the layout and regrown when a cycle is longer.
    std::shared_ptr<platform::PcmBuffer> converter_;
    bool didReportFatalFailure_ = false;
    SampleClockSkips skips_;
};

} // namespace corvanel
