#pragma once

#include <mutex>

namespace corvanel {

// Bounds how many seconds of audio may wait between a producer and a slow consumer. The producer admits
// audio before it hands it on; the consumer releases it when it takes it. Shared by the two sides: both
// operations may come from different threads and are serialised by one lock.
class LiveInputBacklog {
public:
    explicit LiveInputBacklog(double limit) : limit_(limit) {}

    // True when `seconds` more fit under the limit; they are then counted as waiting.
    bool admit(double seconds);
    // The consumer took `seconds`; waiting never goes below 0.
    void release(double seconds);

    double limit() const noexcept { return limit_; }
    double waiting() const;

private:
    const double limit_;
    mutable std::mutex mutex_;
    double waiting_ = 0;
};

} // namespace corvanel
