#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <stop_token>
#include <thread>

namespace corvanel {
namespace {

// What a thread's work throws is logged and ends that thread, not the process; its owner sees it finished.
TEST(ThreadGuard, whatAThreadThrowsIsLoggedAndTheThreadEnds) {
    test::TemporaryFolder folder;
    test::LogCapture log(folder.path());
    {
        BackgroundThreads threads;
        threads.run([] { throw std::runtime_error("the disk went away"); });
        threads.run([] { throw 42; });
        // Nothing to wait on but the threads' own state: they end at once.
        while (!threads.idle())
            std::this_thread::yield();
    }
    {
        // The work takes the thread's stop token, as a pump does.
        std::jthread worker(ThreadGuard::guarded(
            "capture", [](std::stop_token) { throw std::logic_error("a pump with no stream"); }));
    }
    EXPECT_TRUE(log.contains("background: a background task stopped — the disk went away"));
    EXPECT_TRUE(log.contains("background: a background task stopped — an exception of an unknown kind"));
    EXPECT_TRUE(log.contains("capture: a background task stopped — a pump with no stream"));
}

} // namespace
} // namespace corvanel
