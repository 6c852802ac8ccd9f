#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace corvanel {

// Tells the reader's own scrolls from the user's: a scroll the reader makes marks a stretch of time in
// which every movement counts as its own, and a longer one in which movements count as its own while the
// scroll view still animates. `move` counts the reader's scroll operations, so that a deferred step of an
// older one can see that a newer one came. One per reader; main thread.
class OwnScrolls {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    enum class Phase { idle, tracking, interacting, decelerating, animating };

    // What a movement may still be told apart by after the scroll ends.
    static constexpr std::chrono::milliseconds settle{350};
    static constexpr std::chrono::milliseconds animationSettle{1500};

    explicit OwnScrolls(Clock now);

    Phase phase = Phase::idle;
    std::int64_t move = 0;

    // A scroll of `duration` seconds begins now.
    void begin(double duration);
    // Movements keep counting as own for a moment longer.
    void extend();
    bool isOwn() const;

    std::chrono::nanoseconds until() const noexcept { return until_; }
    std::chrono::nanoseconds animatesUntil() const noexcept { return animatesUntil_; }

private:
    Clock now_;
    std::chrono::nanoseconds until_;
    std::chrono::nanoseconds animatesUntil_;
};

} // namespace corvanel
