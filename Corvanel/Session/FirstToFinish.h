#pragma once

#include <mutex>

namespace corvanel {

// Settles a race between some work and its time limit: both sides claim the one guard when they end,
// and only the first claimer acts, so the waiter is resumed exactly once and neither side waits for the
// other. Shared by the two sides; any thread may claim.
class FirstToFinish {
public:
    // True for the first caller only.
    bool claim() {
        std::lock_guard lock(mutex_);
        bool wasClaimed = claimed_;
        claimed_ = true;
        return !wasClaimed;
    }

private:
    std::mutex mutex_;
    bool claimed_ = false;
};

} // namespace corvanel
