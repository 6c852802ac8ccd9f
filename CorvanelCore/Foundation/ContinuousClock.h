#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <vector>

namespace corvanel {

// The clock that timers and retry delays run on: the continuous clock (CLOCK_BOOTTIME), which keeps counting
// while the computer sleeps. Injected wherever a delay is waited out, so that a test can pass 30 seconds in
// microseconds with ManualContinuousClock. Any thread may call both operations.
class ContinuousClock {
public:
    using Instant = std::chrono::nanoseconds; // since an arbitrary origin of the clock

    virtual ~ContinuousClock() = default;

    virtual Instant now() const = 0;
    // Blocks until the clock reaches `deadline` (true) or a stop is requested (false), whichever comes first.
    virtual bool sleepUntil(Instant deadline, std::stop_token stop) = 0;

    // The system's continuous clock, shared by the whole process.
    static ContinuousClock& system();
};

// A continuous clock that moves only when told to, for tests. Sleepers wake when `advance` carries the clock to
// their deadline or when they are stopped.
class ManualContinuousClock : public ContinuousClock {
public:
    // With `advancesOnSleep`, a sleep moves the clock to its deadline at once and returns, so single-threaded
    // code with delays runs straight through; `sleeps` then lists how long each sleep was.
    explicit ManualContinuousClock(bool advancesOnSleep = false) : advancesOnSleep_(advancesOnSleep) {}

    Instant now() const override;
    bool sleepUntil(Instant deadline, std::stop_token stop) override;

    void advance(std::chrono::nanoseconds duration);
    // Threads blocked in sleepUntil right now.
    std::size_t sleepers() const;
    // Blocks until at least `count` threads are asleep.
    void waitForSleepers(std::size_t count) const;
    // The length of every sleep so far (deadline minus the time it began), in order.
    std::vector<std::chrono::nanoseconds> sleeps() const;

private:
    const bool advancesOnSleep_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    Instant now_{0};
    std::size_t sleepers_ = 0;
    std::vector<std::chrono::nanoseconds> sleeps_;
};

} // namespace corvanel
