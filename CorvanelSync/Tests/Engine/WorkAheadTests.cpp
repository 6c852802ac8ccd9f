#include "CorvanelSync/Engine/WorkAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvanel {
namespace {

// Every result passes through the finish before its take returns it, in the items' order, and a failure of
// either step comes out of the take of its item and no other.
TEST(WorkAheadTests, FinishedResultsComeOutInOrderWithTheirOwnFailures) {
    constexpr std::size_t count = 40;
    std::atomic<int> finishedFailedWork = 0;
    // A window of one: every take lets exactly one item start, and nothing else wakes a thread for it.
    for (const auto& [finishers, window] : {std::pair<std::size_t, std::size_t>{0, 5}, {1, 5}, {3, 5}, {0, 1}, {3, 1}}) {
        SCOPED_TRACE(std::to_string(finishers) + " finishers, window " + std::to_string(window));
        WorkAhead<std::string> ahead(
            count, 3, window,
            [](std::size_t index) {
                if (index == 7)
                    throw std::runtime_error("work 7");
                return std::to_string(index);
            },
            finishers,
            [&](std::string& made) {
                if (made == "7")
                    ++finishedFailedWork;
                if (made == "11")
                    throw std::runtime_error("finish 11");
                made += "+";
            });
        for (std::size_t index = 0; index < count; ++index) {
            SCOPED_TRACE(index);
            try {
                const std::string taken = ahead.take(index);
                EXPECT_NE(index, 7u);
                EXPECT_FALSE(finishers > 0 && index == 11);
                EXPECT_EQ(taken, std::to_string(index) + (finishers > 0 ? "+" : ""));
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(error.what(), index == 7 ? std::string("work 7") : std::string("finish 11"));
                EXPECT_TRUE(index == 7 || (index == 11 && finishers > 0));
            }
        }
    }
    EXPECT_EQ(finishedFailedWork, 0);
}

// Left early, with items made and waiting to be finished or taken, it stops without waiting for the rest.
TEST(WorkAheadTests, StopsWithItemsStillAhead) {
    std::atomic<std::size_t> made = 0;
    {
        WorkAhead<std::size_t> ahead(
            1000, 2, 4, [&](std::size_t index) {
                ++made;
                return index;
            }, 2, [](std::size_t& index) { index *= 2; });
        EXPECT_EQ(ahead.take(0), 0u);
        EXPECT_EQ(ahead.take(1), 2u);
    }
    EXPECT_LT(made.load(), 1000u);
}

} // namespace
} // namespace corvanel
