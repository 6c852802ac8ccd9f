#include "Corvanel/Shell/ScreenFrames.h"

#include "CorvanelCore/Foundation/FloatingPlacement.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Two screens side by side, their tops aligned: the primary 1000×800 at the origin and a second 800×600
// to its right, with a 30-point panel along the second one's top.
TEST(ScreenFrames, APanelPlacedOnTheSecondScreenLandsThereInQtCoordinates) {
    const double primaryHeight = 800;
    const QRectF secondAvailable(1000, 30, 800, 570);

    ScreenRect visible = ScreenFrames::fromQt(secondAvailable, primaryHeight);
    EXPECT_EQ(visible, (ScreenRect{1000, 200, 800, 570}));

    // The standard place: the right edge of the inset area, 62 % of the way up it.
    ScreenRect frame = FloatingPlacement::glass({200, 100}, FloatingPlacement::Place::standard(), visible);
    EXPECT_DOUBLE_EQ(frame.x, 1000 + 14 + 572);
    EXPECT_DOUBLE_EQ(frame.y, 200 + 14 + 0.62 * 442);

    QRectF onScreen = ScreenFrames::toQt(frame, primaryHeight);
    EXPECT_DOUBLE_EQ(onScreen.left(), 1586);
    EXPECT_DOUBLE_EQ(onScreen.top(), 800 - frame.maxY());
    EXPECT_TRUE(secondAvailable.contains(onScreen));
    // Higher on the screen is a smaller top in Qt's coordinates.
    ScreenRect higher = FloatingPlacement::glass({200, 100}, {1, 0.9}, visible);
    EXPECT_LT(ScreenFrames::toQt(higher, primaryHeight).top(), onScreen.top());

    // A frame snapped on the primary screen stays there.
    ScreenRect primaryVisible = ScreenFrames::fromQt(QRectF(0, 0, 1000, 800), primaryHeight);
    QRectF snapped = ScreenFrames::toQt(FloatingPlacement::rest({20, 20, 200, 100}, primaryVisible), primaryHeight);
    EXPECT_EQ(snapped, QRectF(14, 800 - 14 - 100, 200, 100));
}

} // namespace
} // namespace corvanel
