/*
 * Checks how level readings become bars and rings, first through the pure layout functions and
 * then through live objects that follow a LevelHistory. The live objects signal through the event
 * loop, so those tests need an application object and wait for a signal count. A further round of
 * events then shows that no extra signal was pending.
 */
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Views/Shared/LevelBarsModel.h"
#include "Corvanel/Views/Shared/LiveRingLevels.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace corvanel {
namespace {

using Kind = LevelBarsModel::Kind;

// A strip 30 wide and 20 high holds five bars of 3 with gaps of 2.5, the last one touching the right edge.
LevelBarsModel::Input strip(std::vector<float> microphone, std::vector<float> system, std::vector<bool> leftOut = {}) {
    LevelBarsModel::Input input;
    input.width = 30;
    input.height = 20;
    input.levels = std::move(microphone);
    input.otherLevels = std::move(system);
    input.leftOut = std::move(leftOut);
    return input;
}

TEST(LevelBars, BarCountFromTheWidth) {
    struct Case {
        double width;
        std::size_t bars;
    };
    // Each bar after the first needs 5.5 more: 8.5 holds exactly two, and 30 holds five, as a
    // sixth would need 30.5. A positive width too small for one bar still gets one, while zero or
    // less gets none.
    for (Case c : {Case{10, 2}, Case{2, 1}, Case{5.5, 1}, Case{8.5, 2}, Case{30, 5}, Case{0, 0}, Case{-4, 0}}) {
        auto input = strip({}, {});
        input.width = c.width;
        EXPECT_EQ(LevelBarsModel::layout(input).size(), c.bars) << c.width;
    }
}

// Bars without a moment behind them have opacity 0.15, which sets them apart from a recorded
// silence, shown at 0.6 when it is the newest.
TEST(LevelBars, AnEmptyHistoryShowsQuietDots) {
    auto bars = LevelBarsModel::layout(strip({}, {}));
    ASSERT_EQ(bars.size(), 5u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].kind, Kind::quiet);
        EXPECT_DOUBLE_EQ(bars[i].opacity, 0.15);
        EXPECT_DOUBLE_EQ(bars[i].height, 3);
        EXPECT_DOUBLE_EQ(bars[i].y, 8.5);
        // Counted from the right edge: the last bar starts at 27 and ends at 30, the first starts
        // at 5, and the spare width stays on the left.
        EXPECT_DOUBLE_EQ(bars[i].x, 30 - (5.0 - i) * 5.5 + 2.5);
    }
    EXPECT_DOUBLE_EQ(bars.back().x + bars.back().width, 30);
}

TEST(LevelBars, EachMomentTakesTheLouderTrack) {
    struct Case {
        const char* name;
        LevelBarsModel::Input input;
        Kind kind;      // of the newest bar
        double height;  // of the newest bar
        double opacity; // of the newest bar
    };
    // A level of 0.1 is -20 dBFS and fills 0.625 of the height, 12.5 of 20. Leaving out the
    // microphone turns its bar quiet but keeps height and opacity, and has no effect where the
    // system is louder. In the last case the single mark does not reach the newest of the two
    // moments.
    const Case cases[] = {
        {"silent at 0.004", strip({0.004f}, {0}), Kind::quiet, 3, 0.6},
        {"nothing at -40 dBFS", strip({0.01f}, {0}), Kind::quiet, 3, 0.6},
        {"-20 dBFS", strip({0.1f}, {0}), Kind::microphone, 12.5, 1},
        {"full scale", strip({1}, {0}), Kind::microphone, 20, 1},
        {"system louder", strip({0.1f}, {1}), Kind::system, 20, 1},
        {"a tie keeps the microphone", strip({0.1f}, {0.1f}), Kind::microphone, 12.5, 1},
        {"left out and quieter system", strip({0.1f}, {0.02f}, {true}), Kind::quiet, 12.5, 1},
        {"left out but system louder", strip({0.1f}, {1}, {true}), Kind::system, 20, 1},
        {"left-out list too short", strip({0.5f, 0.1f}, {0, 0}, {true}), Kind::microphone, 12.5, 1},
    };
    for (const Case& c : cases) {
        auto bars = LevelBarsModel::layout(c.input);
        ASSERT_EQ(bars.size(), 5u) << c.name;
        EXPECT_EQ(bars.back().kind, c.kind) << c.name;
        EXPECT_NEAR(bars.back().height, c.height, 1e-5) << c.name;
        EXPECT_NEAR(bars.back().opacity, c.opacity, 1e-9) << c.name;
        // Bars are centred, so a height of 12.5 starts at 3.75.
        EXPECT_NEAR(bars.back().y, (20 - c.height) / 2, 1e-5) << c.name;
    }
}

TEST(LevelBars, MomentsFillTheTrailingBarsOldestFaintest) {
    // Two moments fill the last two of five bars. Opacity grows with the position among the
    // moments: the older gets 0.65 * 1/2 + 0.35 = 0.675, and the newest would get 1.
    auto bars = LevelBarsModel::layout(strip({1, 0.1f}, {0, 0}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bars[i].kind, Kind::quiet) << i;
    EXPECT_DOUBLE_EQ(bars[0].opacity, 0.15);
    EXPECT_DOUBLE_EQ(bars[3].height, 20);
    EXPECT_DOUBLE_EQ(bars[3].opacity, 0.65 / 2 + 0.35);
    EXPECT_NEAR(bars[4].height, 12.5, 1e-5);

    // Lists of different lengths: each track's newest level lands on the last bar.
    bars = LevelBarsModel::layout(strip({1, 1, 0.1f}, {0.1f, 1}));
    // The pairs are (1, 0.1) and then (0.1, 1). The microphone's oldest level has no partner in
    // the shorter list, so its place stays a quiet dot although the level is 1.
    EXPECT_EQ(bars[3].kind, Kind::microphone);
    EXPECT_EQ(bars[4].kind, Kind::system);
    EXPECT_EQ(bars[2].kind, Kind::quiet);
}

TEST(LevelBars, RightToLeftPutsTheNewestAtTheLeftAndFadesTheRight) {
    auto input = strip({0.1f, 1}, {0, 0});
    input.width = 100;
    auto bars = LevelBarsModel::layout(input);
    // Eighteen bars take 18 * 3 + 17 * 2.5 = 96.5; one more would need 102.
    ASSERT_EQ(bars.size(), 18u);
    EXPECT_DOUBLE_EQ(bars.back().x, 97);
    EXPECT_LT(bars.front().fade, 0.3);
    EXPECT_DOUBLE_EQ(bars.back().fade, 1);

    // Mirroring changes only x, to width - x - 3: the newest bar moves from 97 to 0 and the oldest
    // from 3.5 to 93.5. The order of the list and the fade of each bar stay.
    input.mirrored = true;
    auto mirrored = LevelBarsModel::layout(input);
    EXPECT_DOUBLE_EQ(mirrored.back().x, 0);
    EXPECT_DOUBLE_EQ(mirrored.back().height, 20);
    EXPECT_DOUBLE_EQ(mirrored.front().x, 100 - bars.front().x - 3);
    EXPECT_DOUBLE_EQ(mirrored.front().fade, bars.front().fade);
}

TEST(LevelBars, FollowTheHistoryOnceForEachReading) {
    test::QtTestApplication application;
    // Declared before the model, so it is destroyed after it.
    LevelHistory history;
    LevelBarsModel model;
    model.setWidth(30);
    model.setHeight(20);
    model.setHistory(&history);
    QSignalSpy redrawn(&model, &LevelBarsModel::barsChanged);
    // Width, height and history were set one after the other, yet they lead to a single redraw.
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return redrawn.count() == 1; }));
    EXPECT_EQ(model.count(), 5);

    history.record(1, 0, false);
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return redrawn.count() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(redrawn.count(), 2);
    EXPECT_EQ(model.bars().back().toMap().value("kind"), "microphone");
    EXPECT_DOUBLE_EQ(model.bars().back().toMap().value("height").toDouble(), 20);

    // Once the history is gone, nothing moves.
    model.setHistory(nullptr);
    // Taking the history away is a redraw of its own, the third; the reading recorded afterwards
    // must not add a fourth.
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return redrawn.count() == 3; }));
    history.record(1, 1, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(redrawn.count(), 3);
}

TEST(LiveRingLevels, TheLastFiveMomentsNewestFirst) {
    using Levels = std::vector<double>;
    // ASSERT_EQ leaves only this lambda, so the comparisons after a failed one still run.
    auto near = [](const Levels& actual, const Levels& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5) << i;
    };
    near(LiveRingLevels::levels({}, {}), {0, 0, 0, 0, 0});
    near(LiveRingLevels::levels({1, 0.1f}, {0, 0}), {0.625, 1, 0, 0, 0});
    // Each entry is the louder track of its moment, newest first: 0.004 counts as 0, then the
    // system's 1 wins over 0.1. In the next case there are six moments, and the oldest drops out.
    near(LiveRingLevels::levels({0.004f, 0.1f, 0.003f}, {0.002f, 1, 0.004f}), {0, 1, 0, 0, 0});
    near(LiveRingLevels::levels({1, 1, 1, 1, 1, 0.1f}, {0, 0, 0, 0, 0, 0}), {0.625, 1, 1, 1, 1});

    test::QtTestApplication application;
    LevelHistory history;
    LiveRingLevels live;
    live.setHistory(&history);
    QSignalSpy changed(&live, &LiveRingLevels::levelsChanged);
    history.record(0.1f, 1, false);
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return changed.count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    // Can be compared exactly, since full scale gives 1 and moments not yet recorded give 0.
    EXPECT_EQ(live.levels(), (QList<double>{1, 0, 0, 0, 0}));
}

} // namespace
} // namespace corvanel
