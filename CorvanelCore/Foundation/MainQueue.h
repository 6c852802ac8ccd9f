#pragma once

#include <chrono>
#include <functional>

namespace corvanel {

// The way core code reaches the main thread. The application binds it to its event loop; tests bind it to
// a ManualMainQueue they drive by hand. Whoever hands a MainQueue to an object keeps it alive for as long
// as that object and the tasks it posted.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Runs `task` on the main thread once `delay` has passed on the continuous clock (which keeps counting
    // while the computer sleeps), without blocking the main thread meanwhile. Callable from any thread;
    // returns at once. Tasks run one at a time; tasks of equal due time run in the order they were posted.
    virtual void post(std::function<void()> task, std::chrono::nanoseconds delay = {}) = 0;
};

} // namespace corvanel
