/*
 * Tests a gate that GPU work passes through. waitUntilOpen parks its caller while the gate is
 * closed and counts it as running once admitted; each admission is paired with a leave() that
 * takes it off the count. set() opens or closes the gate, and a new gate is open. Where threads
 * are involved, the tests first wait until they are parked, so that the next step meets them
 * there.
 */
#include "CorvanelKit/Passes/GPUAccess.h"

#include "CorvanelCore/Foundation/Cancellation.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// Polls until at least `count` callers are parked. It has no time limit, so a test that asks for
// more waiters than it started would hang.
void waitForParked(const GPUAccess& gate, std::size_t count) {
    while (gate.waitingCount() < count)
        std::this_thread::sleep_for(1ms);
}

TEST(GPUAccess, AnOpenGateAdmitsAtOnceAndCountsTheWork) {
    GPUAccess gate;
    EXPECT_TRUE(gate.isOpen());
    gate.waitUntilOpen({});
    gate.waitUntilOpen({});
    EXPECT_EQ(gate.running(), 2);
    gate.leave();
    EXPECT_EQ(gate.running(), 1);
    EXPECT_EQ(gate.waitingCount(), 0u);
}

TEST(GPUAccess, OpeningResumesEveryParkedWaiterAndEachCountsItself) {
    GPUAccess gate;
    gate.set(false);
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::async(std::launch::async, [&] { gate.waitUntilOpen({}); }));
    waitForParked(gate, 3);

    // Setting the value it already has resumes nobody.
    gate.set(false);
    EXPECT_EQ(gate.waitingCount(), 3u);
    // A wait of zero only looks at the state: timeout means the thread is still blocked in the
    // gate.
    for (auto& waiter : waiters)
        EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);

    gate.set(true);
    // Each get() returns after its waiter has been admitted, so the counts below are final when
    // they are read.
    for (auto& waiter : waiters)
        waiter.get();
    EXPECT_EQ(gate.running(), 3);
    EXPECT_EQ(gate.waitingCount(), 0u);
}

TEST(GPUAccess, ACancelledWaiterFailsAndLeavesNoEntry) {
    GPUAccess gate;
    gate.set(false);
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] { gate.waitUntilOpen(stop.get_token()); });
    waitForParked(gate, 1);
    stop.request_stop();
    EXPECT_THROW(waiter.get(), CancellationError);
    EXPECT_EQ(gate.waitingCount(), 0u);
    EXPECT_EQ(gate.running(), 0);

    // Already cancelled before it comes: fails at once, even at an open gate.
    gate.set(true);
    // A stop request cannot be taken back, so the same token is still stopped here.
    EXPECT_THROW(gate.waitUntilOpen(stop.get_token()), CancellationError);
    EXPECT_EQ(gate.running(), 0);
}

TEST(GPUAccess, ClosingLeavesRunningWorkAlone) {
    GPUAccess gate;
    gate.waitUntilOpen({});
    gate.set(false);
    EXPECT_FALSE(gate.isOpen());
    EXPECT_EQ(gate.running(), 1);
}

TEST(GPUAccess, WaitingUntilIdle) {
    GPUAccess gate;
    ManualContinuousClock clock;
    // With nothing running the answer comes at once, though nobody moves the manual clock.
    EXPECT_TRUE(gate.waitUntilIdle(1s, clock));

    gate.waitUntilOpen({});
    // The work admitted above never leaves during this wait, so only the deadline can end it, with
    // false.
    auto idle = std::async(std::launch::async, [&] { return gate.waitUntilIdle(1s, clock); });
    // The waiter may read its deadline before or after any one advance, so keep the clock moving until it
    // gives up.
    while (idle.wait_for(5ms) != std::future_status::ready)
        clock.advance(1s);
    EXPECT_FALSE(idle.get());

    // The clock stands still from here on, so the deadline cannot pass. The result is true whether
    // leave() runs before or after the waiter starts.
    auto ends = std::async(std::launch::async, [&] { return gate.waitUntilIdle(1s, clock); });
    gate.leave();
    EXPECT_TRUE(ends.get());
}

TEST(GPUAccess, ManyWaitersAndOpeningsRaceCleanly) {
    GPUAccess gate;
    std::vector<std::jthread> workers;
    std::atomic<int> admitted = 0;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                gate.waitUntilOpen({});
                ++admitted;
                gate.leave();
            }
        });
    for (int flip = 0; flip < 200; ++flip)
        gate.set(flip % 2 == 1);
    // The gate has to end open, or workers still parked would never finish and the join below
    // would hang.
    gate.set(true);
    // Destroying a jthread joins it, so all 8 workers have done their 50 rounds, 400 admissions,
    // before the counts are read.
    workers.clear();
    EXPECT_EQ(admitted.load(), 400);
    EXPECT_EQ(gate.running(), 0);
    EXPECT_EQ(gate.waitingCount(), 0u);
}

} // namespace
} // namespace corvanel
