/*
 * Checks hybrid timestamps from end to end: how a clock issues them, how it takes in those of
 * another device, how they are ordered and read from JSON, and how they settle a merge of two
 * values. A stamp is a millisecond, a counter and a device, compared in that order. The tests pass
 * the wall time in by hand, so no result depends on the machine's clock. Clocks under test belong
 * to D, while received stamps carry E, which shows that a clock keeps its own device after
 * receiving.
 */
#include "CorvanelSync/Records/Clocked.h"
#include "CorvanelSync/Records/HybridClock.h"
#include "CorvanelSync/Records/HybridTimestamp.h"

#include "CorvanelSync/Tests/Printers.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace corvanel;

namespace {

// The text must be a well-formed UUID, because the parse result is dereferenced without a check.
UUID device(const char* text) { return *UUID::parse(text); }

const UUID D = device("D0000000-0000-4000-8000-000000000001");
const UUID E = device("E0000000-0000-4000-8000-000000000002");

// Dates count seconds, so 2500 here becomes 2.5 seconds after 1970.
Date atMilliseconds(double milliseconds) { return Date::fromTimeIntervalSince1970(milliseconds / 1000.0); }

HybridClock clockAt(std::int64_t milliseconds, std::uint32_t counter) {
    return HybridClock(D, HybridTimestamp{milliseconds, counter, D});
}

} // namespace

// A stamp takes the wall millisecond with counter 0 when that is later than the last one;
// otherwise it stays on the last millisecond and counts up. Fractions are floored, not truncated:
// 1.2349 s is still millisecond 1234, and -0.0005 s is -1 rather than 0. When the counter is at
// its maximum, {5, max} is followed by {6, 0}, so the order still holds although the wall clock
// says 3.
TEST(HybridClockTest, NowFollowsWallTimeAndNeverGoesBack) {
    struct Case {
        const char* name;
        HybridTimestamp last;
        Date time;
        HybridTimestamp expected;
    } cases[] = {
        {"later wall time starts the millisecond at 0", {1000, 4, D}, Date::fromTimeIntervalSince1970(1.2345),
         {1234, 0, D}},
        {"same millisecond counts up", {1234, 0, D}, Date::fromTimeIntervalSince1970(1.2349), {1234, 1, D}},
        {"wall clock set back stays on the last millisecond", {5000, 2, D}, atMilliseconds(1000), {5000, 3, D}},
        {"before 1970 floors toward minus infinity", {std::numeric_limits<std::int64_t>::min(), 0, D},
         Date::fromTimeIntervalSince1970(-0.0005), {-1, 0, D}},
        {"a full counter moves on to the next millisecond", {5, std::numeric_limits<std::uint32_t>::max(), D},
         atMilliseconds(3), {6, 0, D}},
    };
    for (const auto& c : cases) {
        HybridClock clock(D, c.last);
        EXPECT_EQ(clock.now(c.time), c.expected) << c.name;
        // The stamp returned must also be stored, or the next call could issue it again.
        EXPECT_EQ(clock.last, c.expected) << c.name;
    }
    EXPECT_EQ(HybridClock::wallMilliseconds(Date::fromTimeIntervalSince1970(-1)), -1000);
    // A default Date is the start of 2001, which lies 978307200 seconds after 1970.
    EXPECT_EQ(HybridClock::wallMilliseconds(Date{}), 978307200000);
}

// Receiving moves the clock to the greatest of its own, the remote and the wall millisecond. The
// counter then goes one above the greatest counter found on that millisecond: own {1000, 3} and
// remote {1000, 9} at wall 900 give 10. If the wall clock alone is ahead, the counter restarts at
// 0.
TEST(HybridClockTest, ReceiveAdoptsTheGreatestMillisecond) {
    struct Case {
        const char* name;
        HybridTimestamp last;
        HybridTimestamp remote;
        double wall;
        HybridTimestamp expected;
    } cases[] = {
        {"remote ahead", {1000, 2, D}, {9000, 7, E}, 2000, {9000, 8, D}},
        {"same millisecond takes the greater counter", {1000, 3, D}, {1000, 9, E}, 900, {1000, 10, D}},
        {"wall ahead of both", {1000, 3, D}, {1000, 9, E}, 5000, {5000, 0, D}},
        {"older remote still counts up", {1000, 3, D}, {500, 0, E}, 900, {1000, 4, D}},
        {"full remote counter", {1, 0, D}, {7, std::numeric_limits<std::uint32_t>::max(), E}, 0, {8, 0, D}},
    };
    for (const auto& c : cases) {
        HybridClock clock(D, c.last);
        clock.receive(c.remote, atMilliseconds(c.wall));
        EXPECT_EQ(clock.last, c.expected) << c.name;
    }
    HybridClock clock = clockAt(1000, 2);
    clock.receive({9000, 7, E}, atMilliseconds(2000));
    // Receiving left the clock at {9000, 8}. Wall time 2001 is still behind that, so the next
    // local stamp counts up to 9 and sorts after the remote value.
    EXPECT_EQ(clock.now(atMilliseconds(2001)), (HybridTimestamp{9000, 9, D}));
}

// No stamp can follow the largest millisecond with the largest counter, so both calls throw. The
// clock has to keep its state when they do, which means the new value is worked out before it is
// stored.
TEST(HybridClockTest, LargestStampThrowsAndLeavesTheClock) {
    const HybridTimestamp largest{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint32_t>::max(),
                                  D};
    HybridClock clock(D, largest);
    EXPECT_THROW(clock.now(atMilliseconds(0)), HybridClockError);
    EXPECT_THROW(clock.receive({1, 0, E}, atMilliseconds(0)), HybridClockError);
    EXPECT_EQ(clock.last, largest);
    HybridClock fresh(D);
    // The same limit holds when the largest stamp comes from another device; the fresh clock stays
    // at {0, 0}.
    EXPECT_THROW(fresh.receive({largest.milliseconds, largest.counter, E}, atMilliseconds(0)), HybridClockError);
    EXPECT_EQ(fresh.last, (HybridTimestamp{0, 0, D}));
}

// Whatever the wall clock does and whatever arrives, every stamp of `now` is above all the clock has
// issued or received before.
TEST(HybridClockTest, RandomRunsGiveStrictlyIncreasingStamps) {
    // A fixed seed repeats the same run on a given standard library, so the run and step in a
    // failure message can be reproduced there.
    std::mt19937_64 random(20261215);
    for (int run = 0; run < 20; ++run) {
        HybridClock clock(D);
        HybridTimestamp highest = HybridTimestamp::zero();
        double wall = 1.7e12;
        for (int step = 0; step < 2000; ++step) {
            std::uniform_int_distribution<int> jump(-3000, 3000);
            // Two separate draws: about one step in twelve (500 of 6001 values) sets the wall
            // clock back 100 seconds, and the others move it by at most 300 ms either way.
            wall += jump(random) < -2500 ? -100000.0 : jump(random) / 10.0;
            if (random() % 3 == 0) {
                std::uniform_int_distribution<std::int64_t> offset(-200000, 200000);
                // Remote stamps lie up to 200 seconds to either side of the wall clock, so some
                // push the clock far ahead of it and others are already old.
                HybridTimestamp remote{static_cast<std::int64_t>(wall) + offset(random),
                                       static_cast<std::uint32_t>(random() % 50), E};
                clock.receive(remote, atMilliseconds(wall));
                // An old remote stamp must not lower the mark that the next local stamp has to
                // beat.
                if (highest < remote)
                    highest = remote;
            } else {
                HybridTimestamp stamp = clock.now(atMilliseconds(wall));
                ASSERT_TRUE(highest < stamp) << "run " << run << " step " << step;
                ASSERT_EQ(stamp.device, D);
                highest = stamp;
            }
        }
    }
}

// The millisecond decides first, so {-1, 9} comes before {0, 0}; then the counter; then the
// device, where 0F sorts before A0.
TEST(HybridTimestampTest, OrderByMillisecondsCounterThenDeviceText) {
    const UUID low = device("0F000000-0000-4000-8000-000000000000");
    const UUID high = device("A0000000-0000-4000-8000-000000000000");
    struct Case {
        HybridTimestamp a, b;
        bool less;
    } cases[] = {
        {{100, 0, low}, {100, 0, high}, true},
        {{100, 0, high}, {100, 0, low}, false},
        {{100, 0, low}, {100, 0, low}, false},
        {{-1, 9, high}, {0, 0, low}, true},
        {{5, 0, high}, {5, std::numeric_limits<std::uint32_t>::max(), low}, true},
        {HybridTimestamp::zero(), {1, 0, UUID()}, true},
        {HybridTimestamp::zero(), HybridTimestamp::zero(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.a.milliseconds << " " << c.b.milliseconds;
        // The other operators must agree with `<`; for equal stamps `>=` and `<=` hold while `<`
        // and `>` do not.
        EXPECT_EQ(c.b > c.a, c.less);
        EXPECT_EQ(c.a >= c.b, !c.less);
        EXPECT_EQ(c.b <= c.a, !c.less);
    }
    EXPECT_EQ(HybridTimestamp::zero().device.uuidString(), "00000000-0000-0000-0000-000000000000");
    // Equality includes the device, so the zero stamp differs from the start of D's clock.
    EXPECT_NE(HybridTimestamp::zero(), (HybridTimestamp{0, 0, D}));
    EXPECT_EQ(std::hash<HybridTimestamp>{}({7, 1, D}), std::hash<HybridTimestamp>{}({7, 1, D}));
}

// The round trip uses a negative millisecond and the largest counter to cover both ends. A device
// written in lower case reads as the same UUID.
TEST(HybridTimestampTest, JsonRoundTripAndStrictReading) {
    HybridClock clock(D, HybridTimestamp{-5, 4294967295u, D});
    EXPECT_EQ(HybridTimestamp::fromJson(clock.last.json(), "t"), clock.last);
    EXPECT_EQ(HybridClock::fromJson(clock.json(), "c"), clock);
    EXPECT_EQ(HybridTimestamp::fromJson(JsonObject::parse(R"({"counter":1,"milliseconds":2,)"
                                                          R"("device":"d0000000-0000-4000-8000-000000000001"})"),
                                        "t"),
              (HybridTimestamp{2, 1, D}));

    // In order: a missing counter, one above the 32-bit maximum of 4294967295, a negative one, one
    // given as text, a UUID without hyphens, and a null millisecond. Each must fail to decode
    // rather than be replaced by a default or wrapped.
    const char* bad[] = {
        R"({"milliseconds":2,"device":"D0000000-0000-4000-8000-000000000001"})",
        R"({"counter":4294967296,"milliseconds":2,"device":"D0000000-0000-4000-8000-000000000001"})",
        R"({"counter":-1,"milliseconds":2,"device":"D0000000-0000-4000-8000-000000000001"})",
        R"({"counter":"1","milliseconds":2,"device":"D0000000-0000-4000-8000-000000000001"})",
        R"({"counter":1,"milliseconds":2,"device":"D0000000000040008000000000000001"})",
        R"({"counter":1,"milliseconds":null,"device":"D0000000-0000-4000-8000-000000000001"})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(HybridTimestamp::fromJson(JsonObject::parse(text), "t"), DecodingError) << text;
    }
    EXPECT_THROW(HybridClock::fromJson(JsonObject::parse(R"({"device":"D0000000-0000-4000-8000-000000000001"})"), "c"),
                 DecodingError);
}

// With an agreed version, a side that still equals it gives way to the other, even if the other
// has an older stamp: agreed and local at 100 lose to a remote at 50. If both changed, or nothing
// was agreed, the later stamp wins, and equal stamps keep the local value.
TEST(ClockedTest, MergeTakesTheChangedSideThenTheLaterStamp) {
    const UUID D1 = device("10000000-0000-4000-8000-000000000000");
    const UUID D2 = device("20000000-0000-4000-8000-000000000000");
    using C = Clocked<std::string>;
    // "Changed" compares the stamp as well as the value. In the last case local went back to "A"
    // but at 20 instead of 10, so both sides count as changed and 20 beats the remote's 15.
    struct Case {
        const char* name;
        std::optional<C> agreed;
        C local, remote;
        C expected;
    } cases[] = {
        {"sides agree", C{"A", {1, 0, D1}}, C{"B", {5, 0, D1}}, C{"B", {5, 0, D1}}, C{"B", {5, 0, D1}}},
        {"only remote changed, older stamp", C{"A", {100, 0, D1}}, C{"A", {100, 0, D1}}, C{"B", {50, 0, D2}},
         C{"B", {50, 0, D2}}},
        {"only local changed, older stamp", C{"A", {100, 0, D1}}, C{"C", {90, 0, D1}}, C{"A", {100, 0, D1}},
         C{"C", {90, 0, D1}}},
        {"no agreed version, greater counter", std::nullopt, C{"A", {100, 3, D1}}, C{"B", {100, 2, D2}},
         C{"A", {100, 3, D1}}},
        {"no agreed version, greater device text", std::nullopt, C{"A", {100, 3, D1}}, C{"B", {100, 3, D2}},
         C{"B", {100, 3, D2}}},
        {"no agreed version, smaller device text", std::nullopt, C{"A", {100, 3, D2}}, C{"B", {100, 3, D1}},
         C{"A", {100, 3, D2}}},
        {"equal stamps keep local", std::nullopt, C{"A", {100, 3, D1}}, C{"B", {100, 3, D1}}, C{"A", {100, 3, D1}}},
        {"both changed, remote later", C{"A", {10, 0, D1}}, C{"B", {20, 0, D1}}, C{"C", {30, 0, D2}},
         C{"C", {30, 0, D2}}},
        {"both changed, local later", C{"A", {10, 0, D1}}, C{"B", {40, 0, D1}}, C{"C", {30, 0, D2}},
         C{"B", {40, 0, D1}}},
        {"changed and changed back counts as changed", C{"A", {10, 0, D1}}, C{"A", {20, 0, D1}}, C{"C", {15, 0, D2}},
         C{"A", {20, 0, D1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C::merge(c.agreed, c.local, c.remote), c.expected) << c.name;
    }
}
