#include "Corvanel/Shell/WindowPlacement.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// A 1920×1080 screen with a 30-point panel along its top; the settings window is 640×600.
TEST(WindowPlacement, ASecondaryWindowIsCentredOverItsParentAndKeptOnTheScreen) {
    const QRect available(0, 30, 1920, 1050);
    const QSize size(640, 600);
    struct Case {
        const char* name;
        std::optional<QRect> parent;
        QPoint topLeft;
    };
    const Case cases[] = {
        {"no parent: the middle of the screen", std::nullopt, {640, 255}},
        {"over the parent's middle", QRect(100, 100, 1080, 720), {320, 160}},
        {"a parent at the top left corner: not above the panel", QRect(0, 0, 400, 300), {0, 30}},
        {"a parent at the bottom right: not past the edges", QRect(1700, 900, 400, 300), {1280, 480}},
    };
    for (const Case& c : cases) {
        const QRect frame = WindowPlacement::centred(size, c.parent, available);
        EXPECT_EQ(frame.topLeft(), c.topLeft) << c.name;
        EXPECT_EQ(frame.size(), size) << c.name;
        EXPECT_TRUE(available.contains(frame)) << c.name;
    }
    // A screen smaller than the window keeps its top left corner, where the title bar is.
    EXPECT_EQ(WindowPlacement::centred(size, std::nullopt, QRect(0, 30, 500, 400)).topLeft(), QPoint(0, 30));
}

} // namespace
} // namespace corvanel
