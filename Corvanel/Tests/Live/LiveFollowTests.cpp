#include "Corvanel/Live/LiveFollow.h"

#include "Corvanel/Tests/QtTestApplication.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Phase = LiveFollow::ScrollPhase;

// A follow state as the transcript makes it (room 140, glides shorter than 280), on a clock that moves
// only when told, already on screen and at the end of its content: the followed block ends at 900 in
// content 1040 tall. Its view height stays 0, so the end lies well below one view height.
class LiveFollowTest : public ::testing::Test {
protected:
    test::QtTestApplication app;
    std::chrono::nanoseconds clock{0};
    LiveFollow follow{140, 2, [this] { return clock; }};

    void SetUp() override {
        follow.measure(1040, 400, 640, 0, 0);
        follow.appeared();
        clock += 400ms;
        follow.tick();
        ASSERT_TRUE(follow.isShown());
    }
    void grow(double from, double to, double bottom = 900, double width = 600) {
        follow.contentChanged(false, {width, from}, {width, to}, bottom);
    }
};

TEST(LiveFollowRules, TheRoomFollowsTheViewHeightWithinItsBounds) {
    struct Case {
        double height;
        double page;
        double floating;
    };
    for (const Case& row : {Case{100, 96, 18}, Case{401.7, 121, 40}, Case{1000, 240, 40}, Case{250, 96, 30}}) {
        EXPECT_EQ(LiveFollow::pageRoom(row.height), row.page) << row.height;
        EXPECT_EQ(LiveFollow::floatingRoom(row.height), row.floating) << row.height;
    }
}

TEST(LiveFollowStart, NothingGlidesUntilFourTenthsOfASecondAfterTheViewAppeared) {
    test::QtTestApplication app;
    std::chrono::nanoseconds clock{0};
    LiveFollow follow(140, 2, [&] { return clock; });
    follow.measure(1040, 400, 640, 0, 0);
    follow.appeared();
    clock += 399ms;
    follow.tick();
    EXPECT_FALSE(follow.isShown());
    follow.contentChanged(false, {600, 200}, {600, 230}, 900);
    EXPECT_FALSE(follow.isGliding());

    // Shrinking before then leaves no slack either.
    follow.contentChanged(false, {600, 230}, {600, 210}, 930);
    EXPECT_EQ(follow.slack(), 0);
    clock += 1ms;
    follow.tick();
    EXPECT_TRUE(follow.isShown());
}

TEST_F(LiveFollowTest, GrowthGlidesByTheGrowthAndTooLongAJumpOrReducedMotionDoesNot) {
    struct Case {
        const char* name;
        double growth;
        bool reduceMotion;
        bool glides;
    };
    for (const Case& row : {Case{"30 points", 30, false, true}, Case{"279 points", 279, false, true},
                            Case{"280 points", 280, false, false}, Case{"300 points", 300, false, false},
                            Case{"reduce motion", 30, true, false}}) {
        LiveFollow shown(140, 2, [this] { return clock; });
        shown.measure(1040, 400, 640, 0, 0);
        shown.appeared();
        clock += 400ms;
        shown.tick();
        shown.contentChanged(row.reduceMotion, {600, 200}, {600, 200 + row.growth}, 900);
        EXPECT_EQ(shown.isGliding(), row.glides) << row.name;
        if (row.glides) {
            EXPECT_DOUBLE_EQ(shown.translation(), row.growth) << row.name;
        }
    }
}

TEST_F(LiveFollowTest, TheGlideRisesIntoPlaceAndOverlappingGlidesAddUp) {
    QSignalSpy moved(&follow, &LiveFollow::translationChanged);
    grow(200, 230);
    EXPECT_DOUBLE_EQ(follow.translation(), 30);
    clock += 100ms;
    follow.tick();
    const double risen = follow.translation();
    EXPECT_GT(risen, 0);
    EXPECT_LT(risen, 30);
    grow(230, 250, 930);
    EXPECT_DOUBLE_EQ(follow.translation(), risen + 20);
    clock += 1s;
    follow.tick();
    EXPECT_EQ(follow.translation(), 0);
    EXPECT_FALSE(follow.isGliding());
    const int changes = moved.count();
    follow.tick();
    EXPECT_EQ(moved.count(), changes);
}

TEST_F(LiveFollowTest, WhileTheContentIsShorterThanTheViewOnlyThePartPastOneViewHeightGlides) {
    LiveFollow shortContent(140, 2, [this] { return clock; });
    shortContent.resize(1000, false); // room 240
    shortContent.measure(500, 1000, 0, 0, 0);
    shortContent.appeared();
    clock += 400ms;
    shortContent.tick();
    // before = 500 + 240 − 1000 = −260: a growth of 200 leaves after at −60, nothing glides.
    shortContent.contentChanged(false, {600, 300}, {600, 500}, 500);
    EXPECT_FALSE(shortContent.isGliding());
    // From the bottom at 700: before = −60, after = −60 + 100 = 40; only those 40 points glide.
    shortContent.contentChanged(false, {600, 500}, {600, 600}, 700);
    EXPECT_DOUBLE_EQ(shortContent.translation(), 40);
}

TEST_F(LiveFollowTest, ShrinkingLeavesSlackThatLaterGrowthUsesFirst) {
    grow(200, 180);
    EXPECT_EQ(follow.slack(), 20);
    EXPECT_FALSE(follow.isGliding());
    grow(180, 210, 880);
    EXPECT_EQ(follow.slack(), 0);
    EXPECT_DOUBLE_EQ(follow.translation(), 10);
}

TEST_F(LiveFollowTest, AWidthChangeNeverGlidesAndClearsTheSlack) {
    grow(200, 180);
    ASSERT_EQ(follow.slack(), 20);
    follow.contentChanged(false, {600, 180}, {600.5, 260}, 880);
    EXPECT_FALSE(follow.isGliding());
    EXPECT_EQ(follow.slack(), 0);
    // Within half a point the width is the same.
    follow.contentChanged(false, {600, 260}, {600.4, 290}, 960);
    EXPECT_TRUE(follow.isGliding());
}

TEST_F(LiveFollowTest, ScrollingUpOnePointStopsFollowingAndComingBackNearTheEndResumesIt) {
    QSignalSpy scrolls(&follow, &LiveFollow::scrollToEndRequested);
    grow(200, 180);
    ASSERT_EQ(follow.slack(), 20);
    follow.setScrollPhase(Phase::decelerating);
    follow.measure(1040, 400, 639, 0, 0);
    EXPECT_FALSE(follow.followsLive());
    EXPECT_EQ(follow.distanceToEnd(), 1);

    // Growth while away neither glides nor touches the slack.
    grow(180, 220);
    EXPECT_FALSE(follow.isGliding());

    follow.measure(1040, 400, 620, 0, 0); // 20 away
    follow.measure(1040, 400, 633, 0, 0); // 7 away, moving down
    EXPECT_TRUE(follow.followsLive());
    EXPECT_EQ(follow.slack(), 0);
    EXPECT_EQ(scrolls.count(), 0); // still decelerating
    follow.setScrollPhase(Phase::idle);
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_DOUBLE_EQ(scrolls.front().front().toDouble(), 0.35);

    // Moving away and back within 8 points without letting go keeps the reader where they are.
    follow.setScrollPhase(Phase::interacting);
    EXPECT_FALSE(follow.followsLive());
    follow.measure(1040, 400, 630, 0, 0);
    follow.measure(1040, 400, 635, 0, 0);
    EXPECT_FALSE(follow.followsLive());
    follow.setScrollPhase(Phase::idle);
    EXPECT_TRUE(follow.followsLive());
}

TEST_F(LiveFollowTest, ALayoutChangeIsNoScrollAndJumpToLiveReturnsToTheEnd) {
    QSignalSpy scrolls(&follow, &LiveFollow::scrollToEndRequested);
    grow(200, 180);
    ASSERT_EQ(follow.slack(), 20);
    follow.measure(1100, 400, 640, 0, 0); // the content grew: 60 from the end, but the reader did not move
    EXPECT_TRUE(follow.followsLive());
    ASSERT_EQ(scrolls.count(), 1);

    follow.setScrollPhase(Phase::interacting);
    follow.measure(1100, 400, 300, 0, 0);
    follow.setScrollPhase(Phase::idle);
    EXPECT_FALSE(follow.followsLive());
    EXPECT_EQ(follow.slack(), 20);
    follow.jumpToLive();
    EXPECT_TRUE(follow.followsLive());
    EXPECT_EQ(follow.slack(), 0);
    ASSERT_EQ(scrolls.count(), 2);
    EXPECT_DOUBLE_EQ(scrolls.back().front().toDouble(), 0.5);
}

TEST_F(LiveFollowTest, OnlyTheReadersOwnMovementScrollsAwayFromTheEnd) {
    // The same move of the place, 20 points up with the content height unchanged, in each phase: a list
    // view shifts its origin so when it makes or drops rows, and only a move the reader makes counts.
    struct Case {
        Phase phase;
        bool follows;
    };
    for (const Case& row : {Case{Phase::idle, true}, Case{Phase::animating, true}, Case{Phase::tracking, false},
                            Case{Phase::interacting, false}, Case{Phase::decelerating, false}}) {
        LiveFollow shown(140, 2, [this] { return clock; });
        shown.measure(1040, 400, 640, 0, 0);
        QSignalSpy scrolls(&shown, &LiveFollow::scrollToEndRequested);
        shown.setScrollPhase(row.phase);
        shown.measure(1040, 400, 620, 0, 0);
        EXPECT_EQ(shown.followsLive(), row.follows) << static_cast<int>(row.phase);
        EXPECT_EQ(shown.distanceToEnd(), 20);
        // At rest and still following, the view goes back to the end.
        EXPECT_EQ(scrolls.count(), row.phase == Phase::idle ? 1 : 0) << static_cast<int>(row.phase);
    }
}

TEST_F(LiveFollowTest, AGlideWithoutContentDoesNothing) {
    follow.setHasContent(false);
    grow(200, 230);
    EXPECT_FALSE(follow.isGliding());
}

} // namespace
} // namespace corvanel
