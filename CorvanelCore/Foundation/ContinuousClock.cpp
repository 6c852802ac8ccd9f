/*
 * Provides the process-wide clock, read from boot time, and a manual clock whose time is a field
 * guarded by a mutex. A manual sleeper records its length, then either moves the time itself or
 * waits until another thread advances it or a stop arrives. One condition variable carries both
 * time and sleeper-count changes, so each change notifies all waiters.
 */
#include "CorvanelCore/Foundation/ContinuousClock.h"

#include <ctime>

namespace corvanel {

namespace {

class SystemContinuousClock : public ContinuousClock {
public:
    Instant now() const override {
        timespec time{};
        ::clock_gettime(CLOCK_BOOTTIME, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }

    bool sleepUntil(Instant deadline, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // Waits in short rounds against the boot-time clock: the steady clock of condition variables stops
        // while the computer sleeps, and a deadline on it would come late after a suspend.
        while (!stop.stop_requested()) {
            const Instant left = deadline - now();
            if (left <= Instant::zero())
                return true;
            const auto round = std::min<std::chrono::nanoseconds>(left, std::chrono::seconds(1));
            // The predicate never holds, so a round ends by timeout or stop request, and the loop
            // then finds out which.
            wake.wait_for(lock, stop, round, [] { return false; });
        }
        return false;
    }
};

} // namespace

ContinuousClock& ContinuousClock::system() {
    static SystemContinuousClock* clock = new SystemContinuousClock(); // never destroyed: used by detached work
    return *clock;
}

ContinuousClock::Instant ManualContinuousClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualContinuousClock::sleepUntil(Instant deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Recorded before the stop check, so a stopped sleep is listed too; a deadline already past
    // gives a negative length.
    sleeps_.push_back(deadline - now_);
    if (advancesOnSleep_) {
        if (stop.stop_requested())
            return false;
        // A past deadline must not turn the clock back.
        if (deadline > now_)
            now_ = deadline;
        changed_.notify_all();
        return true;
    }
    // Counted under the lock that the wait releases, so a thread that sees this sleeper and then
    // advances the clock cannot do so before it is waiting.
    ++sleepers_;
    changed_.notify_all();
    // Returns the predicate's final value, so a deadline already reached gives true even if a stop
    // was requested.
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    --sleepers_;
    changed_.notify_all();
    return reached;
}

void ManualContinuousClock::advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
    changed_.notify_all();
}

std::size_t ManualContinuousClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

void ManualContinuousClock::waitForSleepers(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleepers_ >= count; });
}

std::vector<std::chrono::nanoseconds> ManualContinuousClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

} // namespace corvanel
