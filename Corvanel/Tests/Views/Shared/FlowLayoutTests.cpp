/*
 * Checks the wrapping layout in its two halves, the size it measures and the corners it places
 * items at, and then the choice of the top speakers. The layout cases use a gap of 5 between items
 * and 4 between rows. Everything works on plain values, so no application object is needed.
 */
#include "Corvanel/Views/Shared/FlowLayout.h"
#include "Corvanel/Views/Shared/TopSpeakers.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// With a limit the measured width is the limit itself, however wide the rows are; without one it
// is the width of the single row.
TEST(FlowLayout, MeasuresRowsThatWrap) {
    struct Case {
        const char* name;
        std::vector<QSizeF> items;
        std::optional<double> maxWidth;
        QSizeF size;
    };
    // At 100 wide, 40 + 5 + 50 = 95 fits, and another 5 + 60 does not, so the rows are 12 and 8
    // high. A row of exactly 100 does not wrap.
    const Case cases[] = {
        {"nothing", {}, 100, {100, 0}},
        {"nothing, unbounded", {}, std::nullopt, {0, 0}},
        {"one row without a limit", {{40, 10}, {50, 12}, {60, 8}}, std::nullopt, {40 + 5 + 50 + 5 + 60, 12}},
        {"wraps before the edge", {{40, 10}, {50, 12}, {60, 8}}, 100, {100, 12 + 4 + 8}},
        {"exactly fills a row", {{45, 10}, {50, 10}}, 100, {100, 10}},
        {"wider first item", {{150, 10}, {20, 6}}, 100, {100, 10 + 4 + 6}},
        {"tallest item sets the row", {{30, 10}, {30, 25}, {80, 5}}, 70, {70, 25 + 4 + 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(FlowLayout::measure(c.items, c.maxWidth, 5, 4), c.size) << c.name;
}

TEST(FlowLayout, PlacesItemsAtTheirCorners) {
    QRectF bounds(10, 20, 100, 200);
    struct Case {
        const char* name;
        std::vector<QSizeF> items;
        std::vector<QPointF> corners;
    };
    // The corners include the origin of the bounds. In the second case 30 + 5 + 30 leaves no room
    // for 50, so the third item starts at 20 + 25 + 4 = 49.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"wraps below the tallest", {{30, 10}, {30, 25}, {50, 5}}, {{10, 20}, {45, 20}, {10, 49}}},
        {"wider first item keeps a row", {{150, 10}, {20, 6}}, {{10, 20}, {10, 34}}},
        {"wider later item gets its own row", {{20, 6}, {150, 10}, {20, 6}}, {{10, 20}, {10, 30}, {10, 44}}},
    };
    for (const Case& c : cases) EXPECT_EQ(FlowLayout::place(bounds, c.items, 5, 4), c.corners) << c.name;
}

// Shares decide who is taken, but the result keeps the order of the presentation. On a tie the
// earlier speaker wins: with 0.25 each for B and C, B takes the second place.
TEST(TopSpeakers, TakesTheLargestSharesInTheirOwnOrder) {
    auto presentation = [](std::vector<std::pair<const char*, double>> shares) {
        TranscriptPresentation p(TranscriptDocument{}, TranscriptPresentation::Options{});
        for (auto [id, share] : shares) {
            TranscriptPresentation::SpeakerSummary summary;
            summary.id = id;
            summary.share = share;
            p.speakers.push_back(summary);
        }
        return p;
    };
    auto ids = [](const std::vector<TranscriptPresentation::SpeakerSummary>& speakers) {
        std::vector<std::string> result;
        for (const auto& s : speakers) result.push_back(s.id);
        return result;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(topSpeakers(presentation({{"A", 0.2}, {"B", 0.5}, {"C", 0.3}}), 2)), (Ids{"B", "C"}));
    EXPECT_EQ(ids(topSpeakers(presentation({{"A", 0.5}, {"B", 0.2}, {"C", 0.3}}), 2)), (Ids{"A", "C"}));
    EXPECT_EQ(ids(topSpeakers(presentation({{"A", 0.5}, {"B", 0.25}, {"C", 0.25}}), 2)), (Ids{"A", "B"}));
    EXPECT_EQ(ids(topSpeakers(presentation({{"A", 0.1}, {"B", 0.4}, {"C", 0.4}}), 1)), (Ids{"B"}));
    for (std::size_t n : {3, 4})
        EXPECT_EQ(ids(topSpeakers(presentation({{"A", 0.2}, {"B", 0.5}, {"C", 0.3}}), n)), (Ids{"A", "B", "C"}));
    EXPECT_TRUE(topSpeakers(presentation({{"A", 0.2}}), 0).empty());
}

} // namespace
} // namespace corvanel
