#pragma once

#include "Platform/Audio/SoundOutput.h"
#include "Platform/Audio/SoundServer.h"

#include <memory>
#include <string>

namespace corvanel::platform {

// The sound server through libpulse: one threaded mainloop and its context, owned here. Every blocking
// query takes the same steps: wait until the context is ready, lock the loop, start the operation, wait
// until its callback says it is done (every callback wakes the waiter, on errors and at the end of a list
// too), unlock.
//
// Threads: the queries and `startCapture` run on the caller's thread and block it (never call them from a
// handler, which runs on the loop's thread). Capture and playback handlers and listeners run on the loop's
// thread.
//
// When the server goes away the context is made again every 250 ms until the server answers; listeners
// hear `lost` once and `restarted` when it is back. A server is never started from here.
class PulseSoundServer : public SoundServer, public SoundOutput {
public:
    // `server` is an address as libpulse takes it ("unix:/run/user/1000/pulse/native"); empty for the
    // user's own server as libpulse finds it.
    explicit PulseSoundServer(std::string server = {}, std::string applicationName = "Corvanel");
    ~PulseSoundServer() override;
    PulseSoundServer(const PulseSoundServer&) = delete;
    PulseSoundServer& operator=(const PulseSoundServer&) = delete;

    CaptureDeviceInfo device(CaptureDevice device) override;
    std::unique_ptr<CaptureStream> startCapture(const CaptureDeviceInfo& device, std::uint32_t framesPerCycle,
                                                CaptureHandlers handlers) override;
    std::unique_ptr<PlaybackStream> startPlayback(const AudioFormat& format, double bufferSeconds,
                                                  PlaybackHandlers handlers) override;
    ListenerID addListener(std::function<void(Event)> listener) override;
    void removeListener(ListenerID id) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace corvanel::platform
