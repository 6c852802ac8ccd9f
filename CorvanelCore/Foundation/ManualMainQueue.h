#pragma once

#include "CorvanelCore/Foundation/MainQueue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace corvanel {

// A main queue with a clock of its own that moves only when told to, for tests: the thread that calls
// `advance` or `runDue` plays the main thread, so a 30-second delay passes in microseconds.
class ManualMainQueue : public MainQueue {
public:
    // Thread-safe.
    void post(std::function<void()> task, std::chrono::nanoseconds delay = {}) override;

    // Time since the queue was made, as the queue's clock has moved.
    std::chrono::nanoseconds now() const;
    // Moves the clock forward by `duration`, running every task that falls due on the way, each with the
    // clock standing at its due time; tasks posted meanwhile run too when they fall due within the step.
    // Returns how many tasks ran.
    std::size_t advance(std::chrono::nanoseconds duration);
    // Runs the tasks due now, including those that they post without delay.
    std::size_t runDue();
    // Tasks waiting, due or not.
    std::size_t pending() const;

private:
    struct Entry {
        std::chrono::nanoseconds due;
        std::uint64_t order;
        std::function<void()> task;
    };

    // Takes out the earliest task due by `until`, setting the clock to its due time.
    bool takeNext(std::chrono::nanoseconds until, std::function<void()>& task);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::chrono::nanoseconds now_{0};
    std::uint64_t posted_ = 0;
};

} // namespace corvanel
