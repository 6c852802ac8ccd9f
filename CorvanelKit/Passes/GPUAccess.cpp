#include "CorvanelKit/Passes/GPUAccess.h"

#include "CorvanelCore/Foundation/Cancellation.h"

#include <thread>
#include <vector>

namespace corvanel {

GPUAccess& GPUAccess::shared() {
    static GPUAccess* gate = new GPUAccess(); // never destroyed: work on detached threads may outlive statics
    return *gate;
}

bool GPUAccess::isOpen() const {
    std::lock_guard lock(mutex_);
    return state_.isOpen;
}

void GPUAccess::set(bool open) {
    std::vector<std::shared_ptr<Continuation>> taken;
    {
        std::lock_guard lock(mutex_);
        if (state_.isOpen == open)
            return;
        state_.isOpen = open;
        if (open) {
            for (auto& [id, continuation] : state_.waiting) {
                continuation->resumed = true;
                taken.push_back(continuation);
            }
            state_.waiting.clear();
        }
    }
    if (!taken.empty())
        resumed_.notify_all();
}

void GPUAccess::waitUntilOpen(std::stop_token stop) {
    for (;;) {
        const UUID round = UUID::random();
        const auto continuation = std::make_shared<Continuation>();
        {
            // Declared before the lock so that it is removed after the lock is let go: its callback takes the
            // lock, and removing it waits for a callback that is running.
            std::stop_callback onCancel(stop, [&] {
                {
                    std::lock_guard lock(mutex_);
                    if (state_.waiting.erase(round) == 0)
                        return;
                    continuation->resumed = true;
                }
                resumed_.notify_all();
            });
            std::unique_lock lock(mutex_);
            if (state_.isOpen || stop.stop_requested())
                continuation->resumed = true;
            else
                state_.waiting[round] = continuation;
            resumed_.wait(lock, [&] { return continuation->resumed; });
        }
        checkCancellation(stop);
        std::lock_guard lock(mutex_);
        if (state_.isOpen) {
            ++state_.running;
            return;
        }
        // Closed again between the opening and this thread's turn: park once more.
    }
}

void GPUAccess::leave() {
    std::lock_guard lock(mutex_);
    --state_.running;
}

bool GPUAccess::waitUntilIdle(std::chrono::nanoseconds timeout, const ContinuousClock& clock) const {
    const auto deadline = clock.now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (state_.running <= 0)
                return true;
        }
        if (clock.now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int GPUAccess::running() const {
    std::lock_guard lock(mutex_);
    return state_.running;
}

std::size_t GPUAccess::waitingCount() const {
    std::lock_guard lock(mutex_);
    return state_.waiting.size();
}

} // namespace corvanel
