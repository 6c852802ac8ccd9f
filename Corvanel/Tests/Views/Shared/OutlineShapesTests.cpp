/*
 * Checks the geometry of two shared shapes through the QPainterPath each one yields: an outline
 * parsed from path text and an arc given by centre, radius and angles. The tables pair an input
 * with its expected bounds, points or rejection, and the expectNear helpers compare within a
 * tolerance and tag failures with the case's name. The outline tests move from where the path
 * lands, to which areas it fills, to text that must be refused.
 */
#include "Corvanel/Views/Shared/FilledOutline.h"
#include "Corvanel/Views/Shared/StrokedArc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace corvanel {
namespace {

// Curves stand in for the arcs, so their bounds are near the circle's, not on it.
void expectNear(QRectF actual, QRectF expected, const char* name) {
    EXPECT_NEAR(actual.left(), expected.left(), 0.05) << name;
    EXPECT_NEAR(actual.top(), expected.top(), 0.05) << name;
    EXPECT_NEAR(actual.right(), expected.right(), 0.05) << name;
    EXPECT_NEAR(actual.bottom(), expected.bottom(), 0.05) << name;
}

// The default tolerance suits ends that the data spells out. Points measured along a curve need
// the looser 0.05, which those callers pass.
void expectNear(QPointF actual, QPointF expected, const char* name, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << name;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << name;
}

TEST(FilledOutline, ReadsLinesAndArcsWhereTheyLand) {
    struct Case {
        const char* name;
        const char* data;
        QRectF bounds;
        // Where the path's current position rests after the last command. A closing Z moves it
        // back to the start of the subpath, so the first square ends at (10, 10) and not at its
        // last corner (10, 90).
        QPointF end;
    };
    // Two circles of radius 40 join (50, 10) to (90, 50), centred on (50, 50) and (90, 10). With
    // the sweep flag set, the small arc uses the first and the large arc the second, whose box
    // starts at (50, -30). Radii of 1 cannot span a chord of 20, so they grow to 10 and the arc
    // rises to y = -10. In "0110 0" the flags take one digit each: 0, 1, then x = 10 and y = 0.
    const Case cases[] = {
        {"lines", "M 10 10 L 90 10 L 90 90 L 10 90 Z", {10, 10, 80, 80}, {10, 10}},
        {"repeated pairs are lines, commas separate", "M10,10 20,10,20,20Z", {10, 10, 10, 10}, {10, 10}},
        {"number forms", "M +1e1 10 L 20. 1e+1 L -.5 2E1 Z", {-0.5, 10, 20.5, 10}, {10, 10}},
        {"a near-full circle", "M 50 4 A 46 46 0 1 1 49.99 4 Z", {4, 4, 92, 92}, {50, 4}},
        {"half circle, sweeping clockwise over the top", "M 10 50 A 40 40 0 0 1 90 50", {10, 10, 80, 40}, {90, 50}},
        {"half circle, sweeping the other way under", "M 10 50 A 40 40 0 0 0 90 50", {10, 50, 80, 40}, {90, 50}},
        {"the large arc takes the other centre", "M 50 10 A 40 40 0 1 1 90 50", {50, -30, 80, 80}, {90, 50}},
        {"the small arc", "M 50 10 A 40 40 0 0 1 90 50", {50, 10, 40, 40}, {90, 50}},
        {"radii too small grow to join the ends", "M 0 0 A 1 1 0 0 1 20 0", {0, -10, 20, 10}, {20, 0}},
        {"packed flags", "M 0 0 A 1 1 0 0110 0", {0, -5, 10, 5}, {10, 0}},
        {"a rotated ellipse", "M 0 0 A 20 10 90 0 1 0 40", {0, 0, 10, 40}, {0, 40}},
        {"a zero radius is a line", "M 0 0 A 0 5 0 0 1 10 0", {0, 0, 10, 0}, {10, 0}},
        {"an arc to its own start draws nothing", "M 5 5 A 5 5 0 0 1 5 5 L 10 10", {5, 5, 5, 5}, {10, 10}},
        {"after Z lines start from the closed start", "M 0 0 L 10 0 L 10 10 Z L -10 0 -10 -10 Z", {-10, -10, 20, 20},
         {0, 0}},
    };
    for (const Case& c : cases) {
        auto path = FilledOutline::parse(QString::fromUtf8(c.data));
        // Stops the test here, since the next lines dereference the result.
        ASSERT_TRUE(path) << c.name;
        expectNear(path->boundingRect(), c.bounds, c.name);
        expectNear(path->currentPosition(), c.end, c.name);
    }
    // The half circle passes through its top.
    expectNear(FilledOutline::parse(u"M 10 50 A 40 40 0 0 1 90 50")->pointAtPercent(0.5), {50, 10}, "top", 0.05);
}

TEST(FilledOutline, InnerShapesCutHolesEvenOdd) {
    struct Case {
        const char* name;
        const char* data;
        // The filled point lies between the outer and inner edges, the hole point inside both. In
        // the ring, (50, 10) is 40 from the centre, between the radii 15 and 46.
        QPointF filled, hole;
    };
    const Case cases[] = {
        {"ring", "M 50 4 A 46 46 0 1 1 49.99 4 Z M 50 35 A 15 15 0 1 1 49.99 35 Z", {50, 10}, {50, 50}},
        {"frame", "M 6 16 L 94 16 L 94 84 L 6 84 Z M 14 24 L 86 24 L 86 76 L 14 76 Z", {10, 50}, {50, 50}},
    };
    for (const Case& c : cases) {
        QPainterPath path = *FilledOutline::parse(QString::fromUtf8(c.data));
        // The centre is enclosed twice, and an even count is outside under this rule.
        path.setFillRule(Qt::OddEvenFill);
        EXPECT_TRUE(path.contains(c.filled)) << c.name;
        EXPECT_FALSE(path.contains(c.hole)) << c.name;
        // Turning the same way, the inner shape fills in by winding.
        path.setFillRule(Qt::WindingFill);
        EXPECT_TRUE(path.contains(c.hole)) << c.name;
    }
}

TEST(FilledOutline, MalformedDataDrawsNothing) {
    // One bad token refuses the whole text, even after valid commands: no partial path comes back.
    const char* cases[] = {
        "L 10 10",                  // no M first
        "Z",                        //
        "10 10",                    // no command
        "M 10",                     // a missing number
        "M 10 10 L 20",             //
        "M 0 0 A 5 5 0 1 1",        //
        "M 10 10 l 5 5",            // relative
        "M 10 10 C 1 2 3 4 5 6",    // unknown
        "M 0 0 A 5 5 0 2 1 10 0",   // not a flag
        "M 0 0 L 1e999 0",          // not finite
        "M 0 0 L 1e 0",             //
        "M 0 0 L - 0",              //
        "M 0 0 L x y",              //
        "M 0 0 L 5 5 Z 5 5",        // numbers after Z
        "M 0 0 L 5 5 ; L 1 1",      //
    };
    for (const char* data : cases) EXPECT_FALSE(FilledOutline::parse(QString::fromUtf8(data))) << data;
    // Blank text is not malformed: it gives a path with no elements, which differs from the
    // missing result of the cases above.
    auto empty = FilledOutline::parse(u"  ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(StrokedArc, TurnsClockwiseFromThreeOClock) {
    struct Case {
        double start, sweep, end;
    };
    // Ends are start plus sweep and may leave 0 to 360: 169 + 292 = 461, the same point as 101. A
    // negative sweep turns back, so 90 - 180 ends at -90, the top of the circle.
    const Case cases[] = {{0, 90, 90}, {169, 292, 461}, {90, -180, -90}};
    const QPointF centre(50, 50);
    auto onCircle = [&](double degrees) {
        double a = degrees * std::numbers::pi / 180;
        // As y grows downwards, adding the sine turns clockwise on screen: 90 degrees gives (50,
        // 90), below the centre.
        return QPointF(centre.x() + 40 * std::cos(a), centre.y() + 40 * std::sin(a));
    };
    for (const Case& c : cases) {
        QPainterPath path = StrokedArc::arcPath(centre, 40, c.start, c.sweep);
        std::string name = std::to_string(c.start) + " + " + std::to_string(c.sweep);
        // Qt places the ends on its curves, not exactly on the circle.
        expectNear(path.pointAtPercent(0), onCircle(c.start), name.c_str(), 0.05);
        expectNear(path.pointAtPercent(1), onCircle(c.end), name.c_str(), 0.05);
    }
    // A quarter from three o'clock passes below the centre, not above it.
    EXPECT_GT(StrokedArc::arcPath(centre, 40, 0, 90).pointAtPercent(0.5).y(), 50);
}

} // namespace
} // namespace corvanel
