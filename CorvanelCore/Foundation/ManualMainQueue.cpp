/*
 * Holds posted tasks unsorted, each with an absolute due time and a posting number. Advancing
 * takes out the earliest one again and again and runs it on the calling thread. One mutex guards
 * list, clock and counter.
 */
#include "CorvanelCore/Foundation/ManualMainQueue.h"

#include <algorithm>

namespace corvanel {

void ManualMainQueue::post(std::function<void()> task, std::chrono::nanoseconds delay) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{now_ + std::max(delay, std::chrono::nanoseconds{0}), posted_++, std::move(task)});
}

std::chrono::nanoseconds ManualMainQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool ManualMainQueue::takeNext(std::chrono::nanoseconds until, std::function<void()>& task) {
    std::lock_guard lock(mutex_);
    auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == entries_.end() || next->due > until)
        return false;
    // Another thread can post just before `advance` sets its final time, leaving a task due behind
    // the clock; the max keeps time from running backwards.
    now_ = std::max(now_, next->due);
    task = std::move(next->task);
    entries_.erase(next);
    return true;
}

std::size_t ManualMainQueue::advance(std::chrono::nanoseconds duration) {
    // From 10 s, advancing 30 s covers tasks due through 40 s, including one posted at 20 s with a
    // 15 s delay.
    std::chrono::nanoseconds until = now() + duration;
    std::size_t ran = 0;
    std::function<void()> task;
    // The lock is not held while a task runs, so a task may post again.
    while (takeNext(until, task)) {
        task();
        ++ran;
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, until);
    return ran;
}

std::size_t ManualMainQueue::runDue() { return advance(std::chrono::nanoseconds{0}); }

} // namespace corvanel
