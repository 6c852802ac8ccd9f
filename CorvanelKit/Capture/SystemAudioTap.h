#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelKit/Capture/TapIOState.h"
#include "Platform/Audio/SoundServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvanel {

// Records what the machine plays, the monitor of the default output, as the system track of a recording:
// in a call, the voices of the other side. It turns every cycle of the capture into float buffers in one
// fixed format (the wrap format), gathers them into batches of at least 4096 frames (TapIOState) and hands
// each batch with the host time of its first frame to its owner.
//
// It looks after itself: when the capture stops delivering, delivers what cannot be read, loses its
// device or its sound server, it tears down and starts again, and fills the time it was away with silence
// when that is 10 seconds or less. After an IO failure it starts again once per recording; a second one,
// or a restart that fails, reaches `onFailure`, and so does a sound server that stays away or comes back
// too late.
//
// Threads: `start`, `stop` and `format` from the owner, one at a time (not from the callbacks). Setup,
// restarts, stop and the server's notices run on the ".system-tap" queue; every IO cycle and `onChunk`
// on ".system-tap.io". `onFailure` is called on either of the two.
class SystemAudioTap {
public:
    using IOState = TapIOState;
    using OnChunk = TapIOState::OnChunk;
    using OnFailure = TapIOState::OnMessage;

    class TapError : public Error {
    public:
        enum class Code { osStatus, permissionDenied, invalidFormat, ownProcessUnavailable };

        static TapError osStatus(std::string operation, int status);
        static TapError permissionDenied();
        static TapError invalidFormat();
        static TapError ownProcessUnavailable();

        Code code() const noexcept { return code_; }
        const std::string& operation() const noexcept { return operation_; }
        int status() const noexcept { return status_; }

    private:
        TapError(Code code, std::string message, std::string operation = {}, int status = 0)
            : Error(std::move(message)), code_(code), operation_(std::move(operation)), status_(status) {}
        Code code_;
        std::string operation_;
        int status_;
    };

    // About 10 ms per cycle at 48 kHz: small enough for live captions, gathered into batches anyway.
    static constexpr std::uint32_t framesPerCycle = 480;

    explicit SystemAudioTap(std::shared_ptr<platform::SoundServer> server);
    ~SystemAudioTap();
    SystemAudioTap(const SystemAudioTap&) = delete;
    SystemAudioTap& operator=(const SystemAudioTap&) = delete;

    // Returns once the capture runs; throws TapError. When a tap already runs it returns at once and
    // keeps the callbacks it has.
    void start(OnChunk onChunk, OnFailure onFailure);
    // Waits for a setup or restart in progress, forgets the callbacks and tears everything down; the
    // pending batch is handed out first. Harmless when nothing runs.
    void stop();
    // The wrap format of the first start; what the system track's writer is made for.
    std::optional<platform::AudioFormat> format() const;

private:
    struct Running {
        OnChunk onChunk;
        OnFailure onFailure;
        platform::AudioFormat format;
    };

    void setup(const std::optional<TapRecovery::Cause>& cause, OnChunk onChunk, OnFailure onFailure);
    void restart(TapRecovery::Cause cause, std::optional<int> device, bool force);
    void serverEvent(platform::SoundServer::Event event);
    void tearDown();
    void serverAwayTooLong();

    std::shared_ptr<platform::SoundServer> server_;
    // Touched only on `ioQueue_`; declared before it so that the queue drains before the state goes.
    IOState ioState_;
    // Below: touched only on `queue_`, except `format_`.
    std::unique_ptr<platform::CaptureStream> stream_;
    std::string deviceName_;
    mutable std::mutex formatMutex_;
    std::optional<platform::AudioFormat> format_;
    std::optional<Running> running_;
    std::optional<platform::SoundServer::ListenerID> serviceListener_;
    std::unique_ptr<SerialQueue> ioQueue_;
    // Last but one, so that it is drained first when the tap goes.
    std::unique_ptr<SerialQueue> queue_;
    // Runs while the sound server is away: past the longest gap the tap can fill, it tells the owner.
    std::jthread lossWatch_;
};

} // namespace corvanel
