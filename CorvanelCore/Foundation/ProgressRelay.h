#pragma once

#include "CorvanelCore/Foundation/MainQueue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvanel {

// Turns a fast stream of values sent from any thread into calls on the main thread: at most one call per
// interval, always with the newest value sent, so views are not redrawn for every step of long work.
//
// The first value of a burst is delivered one interval after it was sent, never at once; values sent
// meanwhile only replace it. A value sent after the delivery took its value, even while `deliver` is still
// running, starts the next interval. The mutex guards the waiting value only and is never held while
// `deliver` runs. A delivery already posted keeps the relay's state alive, so the relay may go first.
template <typename Value> class ProgressRelay {
public:
    ProgressRelay(MainQueue& mainQueue, std::chrono::nanoseconds interval, std::function<void(Value)> deliver)
        : mainQueue_(mainQueue), shared_(std::make_shared<Shared>(interval, std::move(deliver))) {}

    // Returns at once; never fails.
    void send(Value value) {
        bool schedule = false;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->latest = std::move(value);
            if (!shared_->isScheduled) {
                shared_->isScheduled = true;
                schedule = true;
            }
        }
        if (schedule)
            mainQueue_.post([shared = shared_] { deliverLatest(*shared); }, shared_->interval);
    }

private:
    struct Shared {
        Shared(std::chrono::nanoseconds interval, std::function<void(Value)> deliver)
            : interval(interval), deliver(std::move(deliver)) {}

        std::mutex mutex;
        std::optional<Value> latest; // the newest value not yet delivered
        bool isScheduled = false;    // a delivery is posted and waiting
        const std::chrono::nanoseconds interval;
        const std::function<void(Value)> deliver;
    };

    static void deliverLatest(Shared& shared) {
        std::optional<Value> value;
        {
            std::lock_guard lock(shared.mutex);
            value.swap(shared.latest);
            shared.isScheduled = false;
        }
        if (value)
            shared.deliver(std::move(*value));
    }

    MainQueue& mainQueue_;
    std::shared_ptr<Shared> shared_;
};

} // namespace corvanel
