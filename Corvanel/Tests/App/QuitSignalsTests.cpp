/*
 * Signals its own process while a QuitSignals lives and checks that the event loop delivers every
 * signal with its sender, in the order sent, and that destroying the object restores the default
 * action.
 */
#include "Corvanel/App/QuitSignals.h"
#include "Corvanel/Tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <vector>

namespace corvanel {
namespace {

TEST(QuitSignalsTest, EachQuitSignalArrivesOnTheMainThreadWithItsSender) {
    test::QtTestApplication application;
    std::vector<std::pair<int, pid_t>> received;
    {
        // Has to exist before the first kill: under the default action SIGTERM would end the test
        // process.
        QuitSignals quits;
        QObject::connect(&quits, &QuitSignals::received,
                         [&](int number, pid_t sender) { received.emplace_back(number, sender); });
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            ASSERT_EQ(::kill(::getpid(), number), 0);
        EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return received.size() == 3; }));
    }
    const std::vector<std::pair<int, pid_t>> expected{{SIGTERM, ::getpid()}, {SIGINT, ::getpid()}, {SIGHUP, ::getpid()}};
    EXPECT_EQ(received, expected);
    // Once it is gone the signals have their usual meaning again.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
} // namespace corvanel
