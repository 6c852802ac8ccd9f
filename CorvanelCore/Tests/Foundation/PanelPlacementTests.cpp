/*
 * Checks the geometry that places floating panels, prompts and a settings guide, mostly with
 * worked numbers on a 1000 by 800 screen. In the placement cases y grows upwards, so a frame's y
 * is its lower edge and a smaller y lies further down. The larger tests build a table whose rows
 * already hold the computed result, then compare row by row with the row's name as failure text.
 * One test instead sends 500 pseudo-random frames through place and glass to show that the second
 * undoes the first.
 */
#include "CorvanelCore/Foundation/FloatingPlacement.h"
#include "CorvanelCore/Foundation/PromptPlacement.h"
#include "CorvanelCore/Foundation/SettingsGuidePlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace corvanel {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the named namespace;
// inside the unnamed one below it would not be found and failures would lose the readable
// coordinates.
void PrintTo(const ScreenRect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

const ScreenRect visible{0, 0, 1000, 800}; // inset (14, 14, 972, 772)

// Compares each side on its own, so a failure names the wrong coordinate. The tolerance absorbs
// rounding in results such as 430.64.
void expectNear(const ScreenRect& got, const ScreenRect& expected, const std::string& name) {
    EXPECT_NEAR(got.x, expected.x, 1e-9) << name;
    EXPECT_NEAR(got.y, expected.y, 1e-9) << name;
    EXPECT_NEAR(got.width, expected.width, 1e-9) << name;
    EXPECT_NEAR(got.height, expected.height, 1e-9) << name;
}

// The lower and left edges belong to the screen, the upper and right ones do not. With x = 1000
// excluded here, a neighbour starting at 1000 is the only one to claim that point.
TEST(ScreenRect, APointOnTheLineBetweenTwoScreensIsOnTheUpperOrRightOne) {
    const ScreenRect screen{0, 0, 1000, 800};
    struct Case {
        ScreenPoint point;
        bool inside;
    };
    const Case cases[] = {{{0, 0}, true},      {{999.5, 799.5}, true}, {{1000, 400}, false},
                          {{500, 800}, false}, {{-0.5, 400}, false},   {{500, -0.5}, false}};
    for (const Case& row : cases)
        EXPECT_EQ(screen.contains(row.point), row.inside) << row.point.x << "," << row.point.y;
}

TEST(ScreenRect, OverlapIsTheAreaBothCover) {
    const ScreenRect screen{0, 0, 1000, 800};
    // The shared part runs from 900 to 1000 across and 700 to 800 up. The swapped call further
    // down must give the same area.
    EXPECT_EQ(screen.overlapArea({900, 700, 300, 200}), 100 * 100);
    EXPECT_EQ(screen.overlapArea({100, 100, 20, 10}), 20 * 10);
    EXPECT_EQ(ScreenRect({900, 700, 300, 200}).overlapArea(screen), 100 * 100);
    EXPECT_EQ(screen.overlapArea({1000, 0, 300, 800}), 0); // touching
    EXPECT_EQ(screen.overlapArea({1200, 900, 300, 200}), 0);
}

TEST(FloatingPlacement, FramesOnAThousandByEightHundredScreen) {
    using P = FloatingPlacement;
    struct Row {
        const char* name;
        ScreenRect got;
        ScreenRect expected;
    };
    // The inset spans 14 to 986 across and 14 to 786 up. Snapping measures gaps to those edges,
    // not to the screen's: a right edge at 960 is 26 short of 986, so x becomes 986 - 200 = 786.
    // Glass multiplies a fraction by the free room: 14 + 0.62 * (772 - 100) = 430.64. Resize holds
    // the anchored point still, so a top-right corner at (900, 700) gives x = 900 - 300 and y =
    // 700 - 150, and then pushes the result back into the inset.
    const Row rows[] = {
        {"rest: 26 points from the left edge snaps onto it", P::rest({40, 300, 200, 100}, visible),
         {14, 300, 200, 100}},
        {"rest: 46 points from the left edge stays", P::rest({60, 300, 200, 100}, visible), {60, 300, 200, 100}},
        {"rest: near the right and the top edges", P::rest({760, 680, 200, 100}, visible), {786, 686, 200, 100}},
        {"rest: beyond the left edge counts as near it", P::rest({-300, 300, 200, 100}, visible),
         {14, 300, 200, 100}},
        {"rest: near the bottom is tested before the top", P::rest({300, 20, 200, 760}, visible),
         {300, 14, 200, 760}},
        {"rest: too tall for the inset is shrunk", P::rest({300, 300, 200, 900}, visible), {300, 14, 200, 772}},
        {"glass: the standard place", P::glass({200, 100}, P::Place::standard(), visible), {786, 430.64, 200, 100}},
        {"glass: fractions past 1 count as 1", P::glass({200, 100}, {3, -2}, visible), {786, 14, 200, 100}},
        {"glass: wider than the inset", P::glass({1200, 100}, {0.5, 0}, visible), {14, 14, 972, 100}},
        {"clamped: 1200 wide into the inset", P::clamped({500, 100, 1200, 100}, visible.insetBy(P::inset)),
         {14, 100, 972, 100}},
        {"clamped: inside stays", P::clamped({100, 100, 50, 50}, visible), {100, 100, 50, 50}},
        {"resize: bottom-left anchor keeps its corner", P::resize({100, 100, 200, 100}, {300, 150}, {0, 0}, visible),
         {100, 100, 300, 150}},
        {"resize: top-right anchor keeps its corner", P::resize({700, 600, 200, 100}, {300, 150}, {1, 1}, visible),
         {600, 550, 300, 150}},
        {"resize: centre anchor", P::resize({400, 400, 200, 100}, {100, 50}, {0.5, 0.5}, visible),
         {450, 425, 100, 50}},
        {"resize: kept in the inset", P::resize({786, 686, 200, 100}, {300, 150}, {0, 0}, visible),
         {686, 636, 300, 150}},
    };
    for (const Row& row : rows) {
        expectNear(row.got, row.expected, row.name);
    }
}

TEST(FloatingPlacement, AnchorsAndPlaces) {
    using P = FloatingPlacement;
    struct Row {
        const char* name;
        P::Anchor got;
        P::Anchor expected;
    };
    // The frame's centre picks the third of the screen on each axis. 333 lies just under 1000 / 3,
    // hence 0, while 300 lies above 800 / 3, hence 0.5.
    const Row anchors[] = {
        {"centred at 333 and 300", P::anchor({233, 250, 200, 100}, visible), {0, 0.5}},
        {"centred at 500 and 400", P::anchor({400, 350, 200, 100}, visible), {0.5, 0.5}},
        {"centred at 700 and 700", P::anchor({600, 650, 200, 100}, visible), {1, 1}},
        // A third of 900 is exactly 300 in binary floating point: the boundary belongs to the middle.
        {"exactly a third and two thirds", P::anchor({200, 500, 200, 200}, {0, 0, 900, 900}), {0.5, 0.5}},
        {"a screen of one point is not divided", P::anchor({0, 0, 0.4, 0.8}, {0, 0, 1, 1}), {0, 0.5}},
    };
    for (const Row& row : anchors) {
        EXPECT_EQ(row.got, row.expected) << row.name;
    }
    // A place is the frame's offset in the inset divided by the free room, here 972 - 200 across
    // and 772 - 100 up. The results are limited to 0 to 1, as the frame at (-50, 900) shows.
    EXPECT_EQ(P::place({14, 14, 200, 100}, visible), (P::Place{0, 0}));
    EXPECT_EQ(P::place({786, 686, 200, 100}, visible), (P::Place{1, 1}));
    EXPECT_EQ(P::place({-50, 900, 200, 100}, visible), (P::Place{0, 1}));
    // A frame as wide as the inset leaves zero room, and dividing by it would give no usable
    // fraction, so the middle is reported.
    EXPECT_EQ(P::place({14, 14, 972, 100}, visible).x, 0.5);
    // Half a point of room is no room.
    EXPECT_EQ(P::place({14, 14, 971.5, 100}, visible).x, 0.5);
    // One point of room is enough to divide by: (14 - 14) / 1 = 0.
    EXPECT_EQ(P::place({14, 14, 971, 100}, visible).x, 0);
}

TEST(FloatingPlacement, GlassGivesBackThePlacedFrameAndPlacesTravelAsJson) {
    using P = FloatingPlacement;
    // The fixed seed repeats the same frames on every run with a given standard library, so the
    // index printed on failure can be replayed.
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 500; ++i) {
        // Braced initialisers are evaluated left to right, which keeps the order of the random
        // draws fixed. The smallest screen, 400 by 300, still leaves an inset of 372 by 272, so
        // the ranges below stay positive.
        ScreenRect screen{unit(random) * 2000 - 1000, unit(random) * 2000 - 1000, 400 + unit(random) * 3000,
                          300 + unit(random) * 2000};
        ScreenRect inner = screen.insetBy(P::inset);
        double width = 1 + unit(random) * (inner.width - 1);
        double height = 1 + unit(random) * (inner.height - 1);
        // The offset is drawn from the room left over, so the frame starts out inside the inset
        // and place has nothing to limit. A frame outside could not come back unchanged.
        ScreenRect frame{inner.minX() + unit(random) * (inner.width - width),
                         inner.minY() + unit(random) * (inner.height - height), width, height};
        ScreenRect back = P::glass(frame.size(), P::place(frame, screen), screen);
        // A panel with half a point of room or less is centred instead.
        if (inner.width - width > 0.5 && inner.height - height > 0.5) {
            EXPECT_NEAR(back.x, frame.x, 1e-6) << i;
            EXPECT_NEAR(back.y, frame.y, 1e-6) << i;
        }
        // Checked even when the position is not, and exactly: a size that fits has to pass through
        // glass untouched.
        EXPECT_EQ(back.size(), frame.size()) << i;
    }

    // Both fractions are exact in binary, so the text and the decoded value can be compared
    // without a tolerance.
    P::Place place{0.25, 0.625};
    EXPECT_EQ(JsonWriter::compact(place.json()), R"({"x":0.25,"y":0.625})");
    EXPECT_EQ(P::Place::decoded(JsonObject::parse(JsonWriter::compact(place.json()))), place);
    // A missing coordinate is an error and is not filled in with a default.
    EXPECT_THROW(P::Place::decoded(JsonObject::parse(R"({"x":0.25})")), DecodingError);
}

TEST(PromptPlacement, StepsBelowTheFramesItWouldCover) {
    const ScreenRect proposed{600, 600, 300, 120}; // card (616, 616, 268, 88) with a margin of 16
    struct Row {
        const char* name;
        std::vector<ScreenRect> others;
        ScreenRect expected;
    };
    // Only the card, the frame less its margin, counts for a hit. A hit puts the card's top 8
    // points under the lowest frame hit: 620 - 8 = 612, so the frame's y is 612 - 120 + 16 = 508.
    // The card then spans 524 to 612 and meets the frame reaching up to 530, which forces another
    // step to 338. A frame at y = 0 would push the card off the screen, so the proposal is kept
    // despite the overlap.
    const Row rows[] = {
        {"no other frames", {}, proposed},
        {"a frame elsewhere", {{0, 0, 100, 100}}, proposed},
        {"a frame touching only the margin", {{600, 500, 300, 110}}, proposed},
        {"one frame under the card", {{650, 620, 200, 100}}, {600, 620 - 8 - 120 + 16, 300, 120}},
        {"the lowest of two hits", {{650, 650, 200, 50}, {700, 610, 100, 100}}, {600, 498, 300, 120}},
        {"a second step below a frame the first step reached",
         {{650, 620, 200, 100}, {600, 450, 300, 80}},
         {600, 450 - 8 - 120 + 16, 300, 120}},
        {"off the bottom of the screen stays where proposed", {{600, 0, 300, 700}}, proposed},
    };
    for (const Row& row : rows) {
        expectNear(PromptPlacement::frame(row.others, proposed, 16, visible), row.expected, row.name);
    }
}

// Across, the guide is centred on what remains right of the skipped strip: 200 + 192 = 392, the
// middle of 392 to 800 is 596, and 596 - 160 = 436. With the 230 limit the middle is (230 + 1000)
// / 2 = 615, giving 455. Downwards, the card's top sits 8 points below the window: 300 - 8 - 200 +
// 16 = 108.
TEST(SettingsGuidePlacement, FrameFlightAndConversion) {
    using G = SettingsGuidePlacement;
    // Below the window, centred right of its first 32 % (192 of 600 points).
    expectNear(G::frame({200, 300, 600, 400}, {320, 200}, 16, visible), {436, 108, 320, 200}, "below the window");
    // No room below: over the window's bottom edge.
    expectNear(G::frame({200, 100, 600, 400}, {320, 200}, 16, visible), {436, 92, 320, 200}, "over its bottom edge");
    // A wide window counts at most 230 points; the guide is kept on the visible area.
    expectNear(G::frame({0, 300, 1000, 400}, {320, 200}, 16, visible), {455, 108, 320, 200}, "at most 230 points");
    // Unlimited, x would be 1036; it stops at 1000 - 320 = 680, the screen's own edge with no
    // inset taken off.
    expectNear(G::frame({800, 300, 600, 400}, {320, 200}, 16, visible), {680, 108, 320, 200}, "kept on screen");

    const ScreenPoint start{100, 100};
    const ScreenPoint end{500, 100};
    // Progress outside 0 to 1 is held at the ends, so an early or late animation tick cannot
    // overshoot either point.
    EXPECT_EQ(G::flight(start, end, 0), start);
    EXPECT_EQ(G::flight(start, end, -1), start);
    EXPECT_EQ(G::flight(start, end, 1), end);
    EXPECT_EQ(G::flight(start, end, 7), end);
    ScreenPoint middle = G::flight(start, end, 0.5); // s = 0.875
    EXPECT_NEAR(middle.x, 100 + 400 * 0.875, 1e-9);
    // The rise is 2 * s * (1 - s) * 100 = 21.875, which vanishes at s = 0 and s = 1, so the arc
    // still meets both end points.
    EXPECT_NEAR(middle.y, 100 + 2 * 0.875 * 0.125 * 100, 1e-9);
    EXPECT_GT(middle.y, 100);

    // The flip is 800 - 20 - 200 = 580. The height has to be subtracted too, because the origin
    // moves to the opposite edge; applying the same flip again restores the frame.
    expectNear(G::appKitFrame({10, 20, 300, 200}, 800), {10, 580, 300, 200}, "to bottom-left");
    expectNear(G::appKitFrame(G::appKitFrame({10, 20, 300, 200}, 800), 800), {10, 20, 300, 200}, "and back");
}

} // namespace
} // namespace corvanel
