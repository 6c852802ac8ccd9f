/*
 * Checks a clock that turns host ticks into session seconds while leaving out most of each pause.
 * A cut opens at a pause with a gap in seconds and closes at a resume; the clock runs through the
 * gap, then stands still until the resume. The cuts also yield a list of pauses and the part of a
 * time window that lies outside them. Times are written as seconds from a fixed anchor and
 * converted to ticks by `hostAt`.
 */
#include "CorvanelKit/Capture/SessionClock.h"
#include "Platform/Audio/HostTime.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using platform::HostTime;

// Far enough above zero that subtracting a few seconds of ticks cannot wrap the unsigned value.
constexpr std::uint64_t clockAnchor = 1'000'000'000'000ull;

// Subtracts for negative seconds, so that ticks() is only ever given a non-negative amount.
std::uint64_t hostAt(double seconds) {
    return seconds >= 0 ? clockAnchor + HostTime::ticks(seconds) : clockAnchor - HostTime::ticks(-seconds);
}

TEST(SessionClockTest, WithoutCutsCountsFromTheAnchorEitherWay) {
    SessionClock clock(clockAnchor);
    EXPECT_DOUBLE_EQ(clock.seconds(hostAt(12.5)), 12.5);
    EXPECT_DOUBLE_EQ(clock.seconds(hostAt(-2)), -2);
}

TEST(SessionClockTest, APauseKeepsItsGapAndThenStandsStill) {
    SessionClock clock(clockAnchor);
    clock.cuts->pause(hostAt(10), 1);
    EXPECT_NEAR(clock.seconds(hostAt(10.5)), 10.5, 1e-9);
    EXPECT_NEAR(clock.seconds(hostAt(30)), 11, 1e-9); // still open
    clock.cuts->resume(hostAt(40));
    EXPECT_NEAR(clock.seconds(hostAt(10.5)), 10.5, 1e-9);
    EXPECT_NEAR(clock.seconds(hostAt(30)), 11, 1e-9);
    // 10 seconds before the pause, 1 second of gap and 2 seconds since the resume at 40 make 13.
    EXPECT_NEAR(clock.seconds(hostAt(42)), 13, 1e-9);
    EXPECT_NEAR(clock.seconds(hostAt(9)), 9, 1e-9);
}

TEST(SessionClockTest, ACutShorterThanItsGapRunsOnAndJumpsAtTheResume) {
    SessionClock clock(clockAnchor);
    clock.cuts->pause(hostAt(5), 1);
    clock.cuts->resume(hostAt(5.4));
    EXPECT_NEAR(clock.seconds(hostAt(5.3)), 5.3, 1e-9);
    // The cut lasted 0.4 seconds but its gap is a full one, so the resume lands on 5 + 1 = 6 and
    // the clock skips from just under 5.4.
    EXPECT_NEAR(clock.seconds(hostAt(5.4)), 6.0, 1e-9);
    EXPECT_NEAR(clock.seconds(hostAt(7.4)), 8.0, 1e-9);
}

TEST(SessionClockTest, CopiesShareTheirCuts) {
    SessionClock clock(clockAnchor);
    SessionClock copy = clock;
    clock.cuts->pause(hostAt(1), 1);
    clock.cuts->resume(hostAt(11));
    // The copy was made before the pause and still sees it: 1 second, plus the gap of 1, plus 1
    // after the resume.
    EXPECT_NEAR(copy.seconds(hostAt(12)), 3, 1e-9);
    auto pauses = copy.pauses(hostAt(20));
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_NEAR(pauses[0].at, 1, 1e-9);
    // The duration is the real time away, 10 seconds, not the 1-second gap the session clock
    // keeps.
    EXPECT_NEAR(pauses[0].duration, 10, 1e-9);
}

TEST(SessionClockTest, OpenAndCloseAreIdempotentAndNeverRunBackwards) {
    SessionClock::Cuts cuts;
    cuts.resume(hostAt(1)); // nothing open
    EXPECT_TRUE(cuts.snapshot().empty());
    cuts.pause(hostAt(3), 1);
    cuts.pause(hostAt(4), 1);
    ASSERT_EQ(cuts.snapshot().size(), 1u);
    EXPECT_EQ(cuts.snapshot()[0].pause, hostAt(3));
    EXPECT_TRUE(cuts.isOpen());
    // A resume before its pause is moved up to the pause, giving a cut of no length. Later resumes
    // find nothing open and leave it alone.
    cuts.resume(hostAt(2)); // earlier than the pause
    EXPECT_FALSE(cuts.isOpen());
    EXPECT_EQ(cuts.snapshot()[0], (SessionClock::Cut{hostAt(3), hostAt(3), 1}));
    cuts.resume(hostAt(9));
    EXPECT_EQ(cuts.snapshot()[0].resume, hostAt(3));
}

TEST(SessionClockTest, PausesMeasureAnOpenCutUpToTheEnd) {
    SessionClock clock(clockAnchor);
    clock.cuts->pause(hostAt(10), 1);
    auto pauses = clock.pauses(hostAt(14));
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_NEAR(pauses[0].duration, 4, 1e-9);
    // An end that lies before the pause gives a duration of zero, not a negative one.
    EXPECT_EQ(clock.pauses(hostAt(8))[0].duration, 0);
}

TEST(SessionClockTest, UncutPartOfAWindow) {
    SessionClock::Cuts cuts;
    cuts.pause(hostAt(10), 1);
    cuts.resume(hostAt(20));
    cuts.pause(hostAt(30), 1); // left open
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
        // The result is one window at most. For 9 to 35 it is 9 to 10, and the uncut stretch from
        // 20 to 30 is dropped. Touching a cut's edge is not overlap, so 8 to 10 and 20 to 21 come
        // back whole.
        auto part = cuts.uncutPart({hostAt(row.a), hostAt(row.b)});
        if (!row.expected) {
            EXPECT_FALSE(part) << row.name;
            continue;
        }
        ASSERT_TRUE(part) << row.name;
        EXPECT_EQ(*part, (HostTimeWindow{hostAt(row.expected->first), hostAt(row.expected->second)})) << row.name;
    }
}

TEST(SessionClockTest, HostTimeAgesPlaceHostTimesOnAnotherClock) {
    const std::uint64_t now = hostAt(100);
    // Each host time's age is taken from the other clock's present reading: 98 is 2 seconds old,
    // so 100 - 2 = 98.
    auto [first, second] = hostTimeAges(hostAt(98), hostAt(95), 100, now);
    EXPECT_NEAR(first, 98, 1e-9);
    EXPECT_NEAR(second, 95, 1e-9);
    // A host time later than now counts as having no age, so it maps to 7 and not to 8.
    auto [same, later] = hostTimeAges(now, hostAt(101), 7, now);
    EXPECT_EQ(same, 7);
    EXPECT_EQ(later, 7);
    const std::uint64_t real = HostTime::now();
    // Without the last argument the function takes the present time itself, slightly after `real`
    // was read, hence the loose tolerance.
    auto [a, b] = hostTimeAges(real - HostTime::ticks(2), real - HostTime::ticks(5), 100);
    EXPECT_NEAR(a, 98, 0.5);
    EXPECT_NEAR(b, 95, 0.5);
}

} // namespace
} // namespace corvanel
