#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace corvanel {

// The gate that the speech model's heavy work passes: loading the models and every model step of a pass.
// Work waits at the gate before it starts and is counted while it runs; a running step that finds the gate
// closed stops with Closed and is run again once the gate opens. The gate is meant to close while the
// application is in the background; on Linux nothing closes it, so it stays open.
//
// Any thread may call every operation. The state is read and changed only under the gate's lock; waiters are
// woken after the lock is let go.
class GPUAccess {
public:
    // Thrown by work that finds the gate closed.
    class Closed : public Error {
    public:
        Closed() : Error("The speech model's work is paused while Corvanel is in the background.") {}
    };

    // One parked waiter: resumed exactly once, by the gate opening or by its own cancellation.
    struct Continuation {
        bool resumed = false;
    };

    struct State {
        bool isOpen = true;
        std::map<UUID, std::shared_ptr<Continuation>> waiting;
        int running = 0;
    };

    // Open, nobody waiting, nothing running.
    GPUAccess() = default;
    GPUAccess(const GPUAccess&) = delete;
    GPUAccess& operator=(const GPUAccess&) = delete;

    // The one gate of the process.
    static GPUAccess& shared();

    bool isOpen() const;
    // Opening resumes every parked waiter; closing leaves running work alone (it stops at its next check).
    // The current value changes nothing.
    void set(bool open);

    // Returns once the gate is open, having counted the caller as running. Throws CancellationError when
    // `stop` is requested while it waits.
    void waitUntilOpen(std::stop_token stop);
    // The caller's work admitted by waitUntilOpen has ended, however it ended.
    void leave();

    // Polls every 5 ms until nothing runs (true) or `timeout` has passed on `clock` (false).
    bool waitUntilIdle(std::chrono::nanoseconds timeout, const ContinuousClock& clock = ContinuousClock::system()) const;

    int running() const;
    std::size_t waitingCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    State state_;
};

} // namespace corvanel
