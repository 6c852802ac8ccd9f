#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelKit/Capture/SampleClockSkips.h"
#include "Platform/Audio/PcmBuffer.h"
#include "Platform/Audio/SoundServer.h"
#include "Platform/AudioFile/Resampler.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// Records the user's side from the default input: takes the first channel of every buffer, resamples it
// when the track's rate differs from the input's, and hands each buffer with the host time of its first
// frame to its owner. When the input goes away or the user picks another one, the capture stops and the
// owner is told (`onConfigurationChange`); it then calls `restartAfterInputChange`, which starts on the
// input that is the default now and fills the time without input with silence when that is 10 s or less.
//
// Threads: `start`, `restartAfterInputChange` and `stop` from the owner, one at a time, never from the
// callbacks. `onChunk` and `onFailure` run on the sound server's thread with the stream's lock held and
// must not call back into this object; `onConfigurationChange` runs on the sound server's thread too.
class MicrophoneCapture {
public:
    using OnChunk = std::function<void(std::shared_ptr<platform::PcmBuffer>, std::uint64_t hostTime)>;
    using OnFailure = std::function<void(const std::string& message)>;

    class MicError : public Error {
    public:
        enum class Code { permissionDenied, noUsableInput };
        explicit MicError(Code code);
        Code code() const noexcept { return code_; }
        bool operator==(const MicError& other) const noexcept { return code_ == other.code_; }

    private:
        Code code_;
    };

    static constexpr std::uint32_t framesPerBuffer = 4096;
    static constexpr double longestFilledGap = 10;
    static constexpr const char* copyFailed = "Corvanel could not copy a microphone audio buffer.";

    // The owner's waits before each call of `restartAfterInputChange` after an input change.
    static const std::vector<std::chrono::milliseconds>& restartDelays();

    explicit MicrophoneCapture(std::shared_ptr<platform::SoundServer> server);
    ~MicrophoneCapture();
    MicrophoneCapture(const MicrophoneCapture&) = delete;
    MicrophoneCapture& operator=(const MicrophoneCapture&) = delete;

    // Without a format the track is float mono at the input's rate; a given one must be float mono.
    // Throws MicError(noUsableInput), or the sound server's error when the capture cannot start; a failed
    // start leaves nothing running.
    void start(std::optional<platform::AudioFormat> format, OnChunk onChunk,
               std::function<void()> onConfigurationChange, OnFailure onFailure);
    std::optional<platform::AudioFormat> format() const;
    // True when a capture on the new input started, false when there was nothing to do.
    bool restartAfterInputChange();
    void stop();
    // Whether the sound server lets this application record from its input. There is no prompt on a
    // Linux desktop: a refusing server answers false.
    bool requestAccess();

private:
    struct Stream {
        platform::AudioFormat format;
        OnChunk onChunk;
        OnFailure onFailure;
        std::mutex lock;
        bool didFail = false;
        std::unique_ptr<platform::Resampler> resampler;
        std::optional<std::uint64_t> end;
        bool bridgesGap = false;
        SampleClockSkips skips;
    };

    platform::CaptureDeviceInfo input();
    void startEngine(const platform::CaptureDeviceInfo& input);
    void removeEngine();
    static void receive(Stream& stream, const platform::AudioFormat& inputFormat,
                        std::span<const platform::CaptureBuffer> buffers, const platform::CaptureTime& time);
    static std::shared_ptr<platform::PcmBuffer> gapSilence(Stream& stream, std::uint64_t hostTime);

    std::shared_ptr<platform::SoundServer> server_;
    std::unique_ptr<platform::CaptureStream> engine_;
    std::shared_ptr<Stream> stream_;
    std::optional<platform::SoundServer::ListenerID> configurationObserver_;
    // Set and cleared only while no capture and no server listener can call it.
    std::function<void()> onConfigurationChange_;
    // The user chose another default input: the running capture is on the old one.
    std::atomic<bool> inputChanged_{false};
};

} // namespace corvanel
