#include "CorvanelCore/Foundation/ContinuousClock.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

TEST(ContinuousClock, TheSystemClockSleepsToItsDeadlineOrUntilStopped) {
    auto& clock = ContinuousClock::system();
    const auto start = clock.now();
    EXPECT_TRUE(clock.sleepUntil(start + 5ms, {}));
    EXPECT_GE(clock.now() - start, 5ms);
    EXPECT_TRUE(clock.sleepUntil(start, {})); // a deadline behind us returns at once

    std::stop_source stop;
    auto sleeper = std::async(std::launch::async, [&] { return clock.sleepUntil(clock.now() + 1h, stop.get_token()); });
    std::this_thread::sleep_for(5ms);
    stop.request_stop();
    EXPECT_FALSE(sleeper.get());
}

TEST(ContinuousClock, AManualClockWakesSleepersWhenMovedToTheirDeadline) {
    ManualContinuousClock clock;
    auto sleeper = std::async(std::launch::async, [&] { return clock.sleepUntil(30s, {}); });
    clock.waitForSleepers(1);
    clock.advance(29s);
    EXPECT_EQ(sleeper.wait_for(5ms), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_TRUE(sleeper.get());
    EXPECT_EQ(clock.sleepers(), 0u);

    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] { return clock.sleepUntil(1h, stop.get_token()); });
    clock.waitForSleepers(1);
    stop.request_stop();
    EXPECT_FALSE(stopped.get());

    ManualContinuousClock running(true);
    EXPECT_TRUE(running.sleepUntil(2s, {}));
    EXPECT_TRUE(running.sleepUntil(running.now() + 10s, {}));
    EXPECT_EQ(running.now(), 12s);
    EXPECT_EQ(running.sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 10s}));
}

} // namespace
} // namespace corvanel
