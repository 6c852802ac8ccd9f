/*
 * Checks a queue that runs its tasks one at a time on a single thread of its own. Tasks are handed
 * over with async, or with sync when the caller needs the result, and flush waits for earlier
 * work. The tests also cover failing tasks, waits made from the queue's own thread, and
 * destruction with work outstanding.
 */
#include "CorvanelCore/Foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

TEST(SerialQueueTests, RunsTasksFromManyThreadsOneAtATimeInEachThreadsOrder) {
    constexpr int threads = 6;
    constexpr int perThread = 400;
    // These plain containers have no lock. The tasks write to them one at a time, and the test
    // thread reads them only after a flush or after the queue is gone.
    std::vector<std::vector<int>> seen(threads);
    std::set<std::thread::id> workers;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        SerialQueue queue("test.order");
        std::vector<std::thread> submitters;
        for (int t = 0; t < threads; ++t) {
            submitters.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    queue.async([&, t, i] {
                        // fetch_add returns the previous count, so anything but 0 means another
                        // task was still inside.
                        if (running.fetch_add(1) != 0)
                            overlapped = true;
                        seen[t].push_back(i);
                        workers.insert(std::this_thread::get_id());
                        running.fetch_sub(1);
                    });
                }
            });
        }
        for (auto& submitter : submitters)
            submitter.join();
        // Flushing comes after the joins, since a thread still submitting could add tasks behind
        // the flush.
        queue.flush();
        EXPECT_FALSE(overlapped);
        for (int t = 0; t < threads; ++t) {
            // A fatal check, because a short list would make the indexing below run past its end.
            ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(perThread)) << "thread " << t;
            for (int i = 0; i < perThread; ++i)
                ASSERT_EQ(seen[t][i], i) << "thread " << t;
        }
    }
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_NE(*workers.begin(), std::this_thread::get_id());
}

TEST(SerialQueueTests, SyncHandsBackResultsAndExceptionsAndAFailedTaskDoesNotStopTheQueue) {
    SerialQueue queue("test.sync");
    std::vector<int> order;
    queue.async([&] { order.push_back(1); });
    queue.async([] { throw std::runtime_error("task failed"); });
    queue.async([&] { order.push_back(2); });

    // Sync takes its turn behind the three queued tasks, so 3 comes last and no flush is needed
    // before reading the order.
    EXPECT_EQ(queue.sync([&] {
        order.push_back(3);
        return 42;
    }),
              42);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(queue.sync([]() -> int { throw std::invalid_argument("bad"); }), std::invalid_argument);
    // A unique_ptr cannot be copied, so this compiles only if the result is moved out to the
    // caller.
    auto moved = queue.sync([] { return std::make_unique<int>(7); });
    EXPECT_EQ(*moved, 7);
}

TEST(SerialQueueTests, WaitingOnTheQueueFromItsOwnThreadIsRefusedInsteadOfDeadlocking) {
    SerialQueue queue("test.reentry");
    bool flushRefused = false, syncRefused = false, current = false;
    queue.sync([&] {
        current = queue.isCurrent();
        // Each refusal is caught inside the task. If it escaped, the outer sync would rethrow it
        // and the second attempt would not run.
        try {
            queue.flush();
        } catch (const std::logic_error&) {
            flushRefused = true;
        }
        try {
            queue.sync([] {});
        } catch (const std::logic_error&) {
            syncRefused = true;
        }
    });
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(flushRefused);
    EXPECT_TRUE(syncRefused);
}

TEST(SerialQueueTests, DestructionRunsEverythingAlreadyQueued) {
    // Declared outside the block so that it outlives the queue, whose destructor may still be
    // running tasks that count here.
    std::atomic<int> ran{0};
    {
        SerialQueue queue("test.teardown", SerialQueue::QualityOfService::utility);
        queue.async([&] {
            // Tasks queued from a task still run before the queue goes away.
            for (int i = 0; i < 100; ++i)
                queue.async([&] { ++ran; });
        });
    }
    // Reading needs no flush: the destructor returns only after the outer task and the 100 it
    // queued have run.
    EXPECT_EQ(ran.load(), 100);
}

} // namespace
} // namespace corvanel
