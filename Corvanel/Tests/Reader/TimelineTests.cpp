/*
 * Checks the timeline drawn from speaker turns, the cache over it, the lookup of who is speaking
 * at a given time, and the labels of playback rates. The first three run on presentations that
 * `presentationOf` makes from bare spans and summaries, so the numbers are the test's own. A span
 * carries a speaker key, the key leads to a summary, and the summary gives the colour or the
 * speaker; some cases leave a summary out on purpose to pin what happens then.
 */
#include "Corvanel/Reader/NowSpeaking.h"
#include "Corvanel/Reader/PlayerBarModel.h"
#include "Corvanel/Reader/TimelineLayout.h"
#include "Corvanel/Reader/TimelineLayoutCache.h"
#include "CorvanelCore/Model/TranscriptDocument.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace corvanel {
namespace {

using Span = TranscriptPresentation::Span;

// A presentation with just these spans and summaries (key → colour index, none for a summary without one).
TranscriptPresentation presentationOf(std::vector<Span> spans,
                                      std::map<std::string, std::optional<std::int64_t>> summaries,
                                      double duration) {
    // An empty document gives the object, then the fields these tests depend on are overwritten.
    // The id is random because the cache test tells presentations apart by it.
    TranscriptPresentation presentation(TranscriptDocument{}, TranscriptPresentation::Options{});
    presentation.id = UUID::random();
    presentation.spans = std::move(spans);
    presentation.duration = duration;
    for (const auto& [key, colorIndex] : summaries) {
        TranscriptPresentation::SpeakerSummary summary;
        summary.id = key;
        summary.name = "Name of " + key;
        summary.colorIndex = colorIndex;
        presentation.summaryByKey.emplace(key, summary);
    }
    return presentation;
}

// Turns are grouped by colour rather than by speaker, groups come in the order of their first
// turn, and boxes scale with width over duration: 200 points for 100 s is 2 points a second, so
// the turn from 80 to 100 s sits at x 160 and is 40 wide.
TEST(TimelineLayout, buildsTheTrackAndOneGroupPerColour) {
    struct Group {
        std::optional<std::int64_t> colorIndex;
        std::vector<std::pair<double, double>> boxes; // x and width
    };
    struct Case {
        const char* name;
        std::vector<Span> spans;
        std::map<std::string, std::optional<std::int64_t>> summaries;
        double width;
        double duration;
        std::vector<Group> groups;
    };
    const std::vector<Case> cases = {
        {"no spans: the track alone", {}, {}, 200, 100, {}},
        {"two speakers, each its colour, in order of first turn",
         {{"b", 0, 20}, {"a", 50, 60}, {"b", 80, 100}},
         {{"a", 1}, {"b", 2}},
         200, 100,
         {{2, {{0, 40}, {160, 40}}}, {1, {{100, 20}}}}},
        {"no summary and no colour index share one group",
         {{"x", 0, 10}, {"a", 20, 30}, {"y", 40, 50}},
         {{"a", std::nullopt}},
         100, 50,
         {{std::nullopt, {{0, 20}, {40, 20}, {80, 20}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto presentation = presentationOf(c.spans, c.summaries, c.duration);
        const TimelineLayout layout = TimelineLayout::make(presentation, c.width, 30, c.duration);
        // Centred in the height of 30: (30 − 4) / 2 = 13. The track is there even without spans.
        EXPECT_EQ(layout.track, (TimelineLayout::Box{0, 13, c.width, 4, 2}));
        ASSERT_EQ(layout.turns.size(), c.groups.size());
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            EXPECT_EQ(layout.turns[g].colorIndex, c.groups[g].colorIndex);
            ASSERT_EQ(layout.turns[g].boxes.size(), c.groups[g].boxes.size());
            for (std::size_t b = 0; b < c.groups[g].boxes.size(); ++b) {
                const auto& box = layout.turns[g].boxes[b];
                EXPECT_NEAR(box.x, c.groups[g].boxes[b].first, 1e-9);
                EXPECT_NEAR(box.width, c.groups[g].boxes[b].second, 1e-9);
                EXPECT_EQ(box.y, 13);
                EXPECT_EQ(box.height, 4);
                EXPECT_EQ(box.radius, 1);
            }
        }
    }
}

TEST(TimelineLayout, narrowTurnsWidenAndBucketsFollowTheWidth) {
    // At 3 points wide there is one bucket (W × 0.5 rounded down), so a turn fills the whole timeline; at 1
    // point the bucket is 1 point wide and is widened to 1.5.
    const auto presentation = presentationOf({{"a", 0, 10}, {"b", 60, 100}}, {{"a", 1}, {"b", 2}}, 100);
    // 1.5 rounds down to one bucket. Both turns fall in it, b with 40 s and a with 10 s, and it
    // goes to b, colour 2, which leaves a without a group.
    const auto three = TimelineLayout::make(presentation, 3, 30, 100);
    ASSERT_EQ(three.turns.size(), 1u);
    EXPECT_EQ(three.turns[0].colorIndex, 2);
    EXPECT_NEAR(three.turns[0].boxes[0].width, 3, 1e-9);
    // 0.5 rounds down to 0, yet a turn is still drawn, so there is at least one bucket.
    const auto one = TimelineLayout::make(presentation, 1, 30, 100);
    ASSERT_EQ(one.turns.size(), 1u);
    EXPECT_NEAR(one.turns[0].boxes[0].width, 1.5, 1e-9);
    // 400 points: 200 buckets of half a second each; the first turn covers 20 of them.
    const auto wide = TimelineLayout::make(presentation, 400, 30, 100);
    EXPECT_NEAR(wide.turns[0].boxes[0].width, 40, 1e-9);
}

// The floor of 0.01 s also stands in for NaN, so the layout's scale, width over duration, stays
// finite.
TEST(TimelineLayout, theDurationIsTheLongerOneAndNeverZero) {
    EXPECT_EQ(TimelineLayout::duration(0, 0), 0.01);
    EXPECT_EQ(TimelineLayout::duration(std::nan(""), 0), 0.01);
    EXPECT_EQ(TimelineLayout::duration(50, 80), 80);
    EXPECT_EQ(TimelineLayout::duration(90, 80), 90);
    // A duration of 0 given to the layout is taken as 0.01 s.
    const auto presentation = presentationOf({{"a", 0, 0.01}}, {{"a", 1}}, 0);
    const auto layout = TimelineLayout::make(presentation, 100, 30, 0);
    ASSERT_EQ(layout.turns.size(), 1u);
    // The span of 0.01 s fills the whole duration, so the last box must end at the full width of
    // 100.
    EXPECT_NEAR(layout.turns[0].boxes.back().x + layout.turns[0].boxes.back().width, 100, 1e-6);
}

// One part of the key changes at a time: width, height, duration, then the presentation's id. Each
// result is compared with the one just before it, so a part missing from the key would show as an
// unchanged layout id.
TEST(TimelineLayoutCache, keepsTheLayoutForEqualKeysOnly) {
    auto presentation = presentationOf({{"a", 0, 10}}, {{"a", 1}}, 60);
    TimelineLayoutCache cache;
    const UUID first = cache.layout(presentation, 300, 30, 60).id;
    EXPECT_EQ(cache.layout(presentation, 300, 30, 60).id, first);
    const UUID wider = cache.layout(presentation, 301, 30, 60).id;
    EXPECT_NE(wider, first);
    const UUID taller = cache.layout(presentation, 301, 31, 60).id;
    EXPECT_NE(taller, wider);
    const UUID longer = cache.layout(presentation, 301, 31, 61).id;
    EXPECT_NE(longer, taller);
    presentation.id = UUID::random();
    EXPECT_NE(cache.layout(presentation, 301, 31, 61).id, longer);
}

// A span holds from 0.05 s before its start to 0.6 s after its end: a answers from 9.95 on, b
// until 30.6. The times sit just off these limits, so rounding can't decide the result.
TEST(NowSpeaking, namesTheLatestSpanWithItsTolerances) {
    const auto presentation =
        presentationOf({{"a", 10, 20}, {"b", 19, 30}, {"ghost", 40, 50}, {"a", 60, 70}}, {{"a", 1}, {"b", 2}}, 80);
    struct Case {
        const char* name;
        double time;
        const char* speaker; // nullptr for none
    };
    const Case cases[] = {
        {"0.05 s before a span", 9.951, "a"},
        {"earlier than that", 9.9, nullptr},
        {"inside", 15, "a"},
        {"the later span wins where both hold", 19.5, "b"},
        {"0.6 s after a span's end, not yet", 30.59, "b"},
        {"later in the silence", 30.61, nullptr},
        {"a key without a summary", 45, nullptr},
        {"the last span", 65, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Null both in silence and for a key like ghost, which has a span but no summary.
        const auto* speaker = nowSpeaking(presentation, c.time);
        if (!c.speaker)
            EXPECT_EQ(speaker, nullptr);
        else {
            ASSERT_NE(speaker, nullptr);
            EXPECT_EQ(speaker->id, c.speaker);
        }
    }
}

// Trailing zeros go only after the decimal sign, so 10 keeps its zero, and the sign itself comes
// from the locale.
TEST(PlayerBarModel, rateLabelsInTheLocale) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(PlayerBarModel::rateLabel(1.0f, english), QStringLiteral("1×"));
    EXPECT_EQ(PlayerBarModel::rateLabel(1.5f, english), QStringLiteral("1.5×"));
    EXPECT_EQ(PlayerBarModel::rateLabel(0.75f, english), QStringLiteral("0.75×"));
    EXPECT_EQ(PlayerBarModel::rateLabel(1.25f, english), QStringLiteral("1.25×"));
    EXPECT_EQ(PlayerBarModel::rateLabel(2.0f, english), QStringLiteral("2×"));
    EXPECT_EQ(PlayerBarModel::rateLabel(1.5f, german), QStringLiteral("1,5×"));
    EXPECT_EQ(PlayerBarModel::rateLabel(10.0f, english), QStringLiteral("10×"));
}

} // namespace
} // namespace corvanel
