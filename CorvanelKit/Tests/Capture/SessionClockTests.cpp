#include "CorvanelKit/Capture/SessionClock.h"
#include "Platform/Audio/HostTime.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using platform::HostTime;

constexpr std::uint64_t anchor = 1'000'000'000'000ull;

std::uint64_t at(double seconds) {
    return seconds >= 0 ? anchor + HostTime::ticks(seconds) : anchor - HostTime::ticks(-seconds);
}

TEST(SessionClockTest, WithoutCutsCountsFromTheAnchorEitherWay) {
    SessionClock clock(anchor);
    EXPECT_DOUBLE_EQ(clock.seconds(at(12.5)), 12.5);
    EXPECT_DOUBLE_EQ(clock.seconds(at(-2)), -2);
}

TEST(SessionClockTest, APauseKeepsItsGapAndThenStandsStill) {
    SessionClock clock(anchor);
    clock.cuts->pause(at(10), 1);
    EXPECT_NEAR(clock.seconds(at(10.5)), 10.5, 1e-9);
    EXPECT_NEAR(clock.seconds(at(30)), 11, 1e-9); // still open
    clock.cuts->resume(at(40));
    EXPECT_NEAR(clock.seconds(at(10.5)), 10.5, 1e-9);
    EXPECT_NEAR(clock.seconds(at(30)), 11, 1e-9);
    EXPECT_NEAR(clock.seconds(at(42)), 13, 1e-9);
    EXPECT_NEAR(clock.seconds(at(9)), 9, 1e-9);
}

TEST(SessionClockTest, ACutShorterThanItsGapRunsOnAndJumpsAtTheResume) {
    SessionClock clock(anchor);
    clock.cuts->pause(at(5), 1);
    clock.cuts->resume(at(5.4));
    EXPECT_NEAR(clock.seconds(at(5.3)), 5.3, 1e-9);
    EXPECT_NEAR(clock.seconds(at(5.4)), 6.0, 1e-9);
    EXPECT_NEAR(clock.seconds(at(7.4)), 8.0, 1e-9);
}

TEST(SessionClockTest, CopiesShareTheirCuts) {
    SessionClock clock(anchor);
    SessionClock copy = clock;
    clock.cuts->pause(at(1), 1);
    clock.cuts->resume(at(11));
    EXPECT_NEAR(copy.seconds(at(12)), 3, 1e-9);
    auto pauses = copy.pauses(at(20));
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_NEAR(pauses[0].at, 1, 1e-9);
    EXPECT_NEAR(pauses[0].duration, 10, 1e-9);
}

TEST(SessionClockTest, OpenAndCloseAreIdempotentAndNeverRunBackwards) {
    SessionClock::Cuts cuts;
    cuts.resume(at(1)); // nothing open
    EXPECT_TRUE(cuts.snapshot().empty());
    cuts.pause(at(3), 1);
    cuts.pause(at(4), 1);
    ASSERT_EQ(cuts.snapshot().size(), 1u);
    EXPECT_EQ(cuts.snapshot()[0].pause, at(3));
    EXPECT_TRUE(cuts.isOpen());
    cuts.resume(at(2)); // earlier than the pause
    EXPECT_FALSE(cuts.isOpen());
    EXPECT_EQ(cuts.snapshot()[0], (SessionClock::Cut{at(3), at(3), 1}));
    cuts.resume(at(9));
    EXPECT_EQ(cuts.snapshot()[0].resume, at(3));
}

TEST(SessionClockTest, PausesMeasureAnOpenCutUpToTheEnd) {
    SessionClock clock(anchor);
    clock.cuts->pause(at(10), 1);
    auto pauses = clock.pauses(at(14));
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_NEAR(pauses[0].duration, 4, 1e-9);
    EXPECT_EQ(clock.pauses(at(8))[0].duration, 0);
}

TEST(SessionClockTest, UncutPartOfAWindow) {
    SessionClock::Cuts cuts;
    cuts.pause(at(10), 1);
    cuts.resume(at(20));
    cuts.pause(at(30), 1); // left open
    struct Row {
        const char* name;
        double a, b;
        std::optional<std::pair<double, double>> expected;
    };
    const Row rows[] = {
        {"before every cut", 1, 2, std::pair{1.0, 2.0}},
        {"ends at a pause", 8, 10, std::pair{8.0, 10.0}},
        {"starts before a cut, ends inside", 9, 12, std::pair{9.0, 10.0}},
        {"inside a closed cut", 12, 15, std::nullopt},
        {"starts inside, ends after", 15, 22, std::pair{20.0, 22.0}},
        {"between the cuts", 21, 25, std::pair{21.0, 25.0}},
        {"inside the open cut", 31, 40, std::nullopt},
        {"spans two cuts: only the first counts", 9, 35, std::pair{9.0, 10.0}},
        {"starts at a resume", 20, 21, std::pair{20.0, 21.0}},
    };
    for (const Row& row : rows) {
        auto part = cuts.uncutPart({at(row.a), at(row.b)});
        if (!row.expected) {
            EXPECT_FALSE(part) << row.name;
            continue;
        }
        ASSERT_TRUE(part) << row.name;
        EXPECT_EQ(*part, (HostTimeWindow{at(row.expected->first), at(row.expected->second)})) << row.name;
    }
}

TEST(SessionClockTest, HostTimeAgesPlaceHostTimesOnAnotherClock) {
    const std::uint64_t now = at(100);
    auto [first, second] = hostTimeAges(at(98), at(95), 100, now);
    EXPECT_NEAR(first, 98, 1e-9);
    EXPECT_NEAR(second, 95, 1e-9);
    auto [same, later] = hostTimeAges(now, at(101), 7, now);
    EXPECT_EQ(same, 7);
    EXPECT_EQ(later, 7);
    const std::uint64_t real = HostTime::now();
    auto [a, b] = hostTimeAges(real - HostTime::ticks(2), real - HostTime::ticks(5), 100);
    EXPECT_NEAR(a, 98, 0.5);
    EXPECT_NEAR(b, 95, 0.5);
}

} // namespace
} // namespace corvanel
