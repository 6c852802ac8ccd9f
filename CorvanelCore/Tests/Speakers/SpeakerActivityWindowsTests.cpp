/*
 * Checks how the intervals in which a meeting application showed someone speaking turn into a name
 * for a stretch of time. The first tests take the steps one at a time: moving intervals back by
 * the indicator's lag, trimming names, adding up seconds in view and scoring participants in a
 * window. The last two call `speakerBetween` and `namesForWindows` on one shared meeting, where
 * the results depend on all of these rules together.
 */
#include "CorvanelCore/Speakers/MeetingAppAttribution.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

using Participant = SpeakerActivity::Participant;
using Interval = SpeakerActivity::Interval;
using Span = SpeakerActivity::Span;
using Shifted = SpeakerActivity::AttributionInterval;
using MeetingAppAttribution::WindowAnswer;

// An empty `inferred` comes out of `attributionIntervals` as `false`, and an empty `app` leaves
// the choice of lag to the activity's own `app`.
Interval spoke(std::string participant, double start, double end, std::optional<bool> inferred = {},
               std::optional<std::string> app = {}) {
    return Interval{std::move(participant), start, end, inferred, std::move(app)};
}

// The start moves back 0.4 s; the end moves back 1.2 s for slack and 0.6 s for the other texts
// tried here. The end never lands less than 0.3 s after the moved start: zoom 12 to 12.4 would
// give 11.6 to 11.8 and is raised to 11.9, while 12 to 12.6 gives 12.0 and stays.
TEST(SpeakerActivityWindowsTest, AttributionIntervalsAllowForTheIndicatorsLag) {
    struct Row {
        const char* name;
        std::string activityApp;
        Interval interval;
        std::optional<Shifted> expected; // none: left out
    };
    // Length is judged as shown, before moving: 12 to 12.01 is kept and stretched to 0.3 s, while
    // 12 to 12 is dropped. An interval's own app replaces the activity's even when it is not
    // recognised, so `Slack` with a capital gets the 0.6 s lag inside a slack activity.
    const Row rows[] = {
        {"zoom", "zoom", spoke("a", 12, 15), Shifted{"a", 11.6, 14.4, false}},
        {"slack", "slack", spoke("a", 12, 15), Shifted{"a", 11.6, 13.8, false}},
        {"short zoom interval keeps 0.3 s", "zoom", spoke("a", 12, 12.2), Shifted{"a", 11.6, 11.9, false}},
        {"zoom end lag just above the floor", "zoom", spoke("a", 12, 12.6), Shifted{"a", 11.6, 12.0, false}},
        {"zoom end lag just below the floor", "zoom", spoke("a", 12, 12.4), Shifted{"a", 11.6, 11.9, false}},
        {"slack end lag just above the floor", "slack", spoke("a", 12, 13.2),
         Shifted{"a", 11.6, 12.0, false}},
        {"slack end lag just below the floor", "slack", spoke("a", 12, 13.0),
         Shifted{"a", 11.6, 11.9, false}},
        {"interval's own app wins", "zoom", spoke("a", 12, 15, {}, "slack"), Shifted{"a", 11.6, 13.8, false}},
        {"a text that is no kind is no slack", "slack", spoke("a", 12, 15, {}, "Slack"),
         Shifted{"a", 11.6, 14.4, false}},
        {"unknown activity app", "huddle", spoke("a", 12, 15), Shifted{"a", 11.6, 14.4, false}},
        {"inferred true", "zoom", spoke("a", 12, 15, true), Shifted{"a", 11.6, 14.4, true}},
        {"inferred false", "zoom", spoke("a", 12, 15, false), Shifted{"a", 11.6, 14.4, false}},
        {"barely any length is kept", "zoom", spoke("a", 12, 12.01), Shifted{"a", 11.6, 11.9, false}},
        {"no length", "zoom", spoke("a", 12, 12), std::nullopt},
        {"end before start", "zoom", spoke("a", 12, 11), std::nullopt},
        {"the user", "zoom", spoke("me", 12, 15), std::nullopt},
        {"unknown participant is kept", "zoom", spoke("x", 12, 15), Shifted{"x", 11.6, 14.4, false}},
    };
    for (const Row& row : rows) {
        // The list holds only `a` and `me`, so the row with `x` shows that an interval is dropped
        // for belonging to the user, not for lacking an entry here.
        SpeakerActivity activity{
            .app = row.activityApp,
            .participants = {Participant{"a", "Anna", false, {}}, Participant{"me", "Me", true, {}}},
            .speaking = {row.interval},
        };
        std::vector<Shifted> intervals = activity.attributionIntervals();
        ASSERT_EQ(intervals.size(), row.expected ? 1u : 0u) << row.name;
        if (!row.expected)
            continue;
        EXPECT_EQ(intervals[0].participant, row.expected->participant) << row.name;
        EXPECT_NEAR(intervals[0].start, row.expected->start, 1e-9) << row.name;
        EXPECT_NEAR(intervals[0].end, row.expected->end, 1e-9) << row.name;
        EXPECT_EQ(intervals[0].inferred, row.expected->inferred) << row.name;
    }

    // Order of `speaking` is kept, and only the user's id is left out.
    SpeakerActivity activity{
        .app = "zoom",
        .participants = {Participant{"a", "Anna", false, {}}, Participant{"me", "Me", true, {}}},
        .speaking = {spoke("b", 20, 22), spoke("me", 1, 5), spoke("a", 3, 6)},
    };
    std::vector<Shifted> intervals = activity.attributionIntervals();
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0].participant, "b");
    EXPECT_EQ(intervals[1].participant, "a");
}

// The map leaves out the user and anyone whose name is missing or blank after trimming. A later
// entry for the same id replaces the name only if it has one itself: `Ben Cole` replaces `Ben`,
// but the blank second entry of `p6` leaves `Cleo`.
TEST(SpeakerActivityWindowsTest, ParticipantNamesAreTrimmedAndLaterEntriesWin) {
    SpeakerActivity activity{
        .app = "zoom",
        .participants = {Participant{"p1", " \tAnna Berg\n", false, {}}, Participant{"p2", " \n ", false, {}},
                         Participant{"p3", std::nullopt, false, {}}, Participant{"p4", "Me", true, {}},
                         Participant{"p5", "Ben", false, {}}, Participant{"p5", "Ben Cole", false, {}},
                         Participant{"p6", "Cleo", false, {}}, Participant{"p6", "  ", false, {}}},
    };
    EXPECT_EQ(activity.participantNames(),
              (std::map<std::string, std::string>{{"p1", "Anna Berg"}, {"p5", "Ben Cole"}, {"p6", "Cleo"}}));
}

TEST(SpeakerActivityWindowsTest, SecondsInViewAddOverlappingSeenSpans) {
    SpeakerActivity activity{
        .app = "zoom",
        .seen = {Span{0, 5}, Span{3, 8}, Span{12, 9}, Span{20, 30}},
    };
    // Spans are not merged. From 4 to 22, the span 0 to 5 gives 1, 3 to 8 gives 4 and 20 to 30
    // gives 2; 12 to 9 runs backwards and adds 0, not a negative amount. The total can exceed the
    // stretch asked for: 3 to 5 would give 4.
    EXPECT_DOUBLE_EQ(activity.secondsInView(4, 22), 1 + 4 + 2); // overlapping spans both count
    EXPECT_DOUBLE_EQ(activity.secondsInView(8, 20), 0);         // touching spans add nothing
    EXPECT_DOUBLE_EQ(activity.secondsInView(40, 50), 0);
    EXPECT_DOUBLE_EQ(activity.secondsInView(-10, 100), 5 + 5 + 10);
}

// A score is the sum of a participant's overlaps with the window, inferred ones at half, capped at
// the window's length. An answer needs a window of 0.3 s (0.25 is too short), 6 s of 10 in view
// (5.9 is too little), and a best score of 4 of 10 (3.9 fails) that is at least twice the
// runner-up's.
TEST(SpeakerActivityWindowsTest, SpeakerInWindowNeedsALeadAndLength) {
    struct Row {
        const char* name;
        std::vector<Shifted> intervals;
        double start, end, inView;
        std::optional<WindowAnswer> expected;
    };
    auto a = [](double from, double to, bool inferred = false) { return Shifted{"a", from, to, inferred}; };
    auto b = [](double from, double to, bool inferred = false) { return Shifted{"b", from, to, inferred}; };
    // `clear` asks for more than an answer does: a window of 1 s, a score of 7 of 10, an interval
    // that is not inferred and a weak runner-up. Against 9, a runner-up of 1.5 leaves it clear and
    // 2 does not. Two inferred intervals of 10 s reach the full 5 + 5 = 10 and stay unclear.
    const Row rows[] = {
        {"0.25 s window", {a(0, 10)}, 0, 0.25, 0.25, std::nullopt},
        {"0.3 s window", {a(0, 10)}, 0, 0.3, 0.3, WindowAnswer{"a", 0.3, false}},
        {"in view 5.9 of 10", {a(0, 10)}, 0, 10, 5.9, std::nullopt},
        {"in view 6 of 10", {a(0, 10)}, 0, 10, 6, WindowAnswer{"a", 10, true}},
        {"one direct interval", {a(-5, 15)}, 0, 10, 10, WindowAnswer{"a", 10, true}},
        {"only inferred", {a(0, 10, true)}, 0, 10, 10, WindowAnswer{"a", 5, false}},
        {"inferred halved against a direct one", {a(0, 8, true), b(7, 10)}, 0, 10, 10, std::nullopt},
        {"inferred at full score is still not heard",
         {a(0, 10, true), a(0, 10, true)},
         0,
         10,
         10,
         WindowAnswer{"a", 10, false}},
        {"A 6 B 5", {a(0, 6), b(5, 10)}, 0, 10, 10, std::nullopt},
        {"A 9 B 1", {a(0, 9), b(9, 10)}, 0, 10, 10, WindowAnswer{"a", 9, true}},
        {"A 9 B 2", {a(0, 9), b(8, 10)}, 0, 10, 10, WindowAnswer{"a", 9, false}},
        {"A 9 B 1.5", {a(0, 9), b(8.5, 10)}, 0, 10, 10, WindowAnswer{"a", 9, true}},
        {"score capped at the window", {a(0, 10), a(-1, 11)}, 0, 10, 10, WindowAnswer{"a", 10, true}},
        {"equal best scores", {a(0, 5), b(5, 10)}, 0, 10, 10, std::nullopt},
        {"equal best scores, other order", {b(0, 5), a(5, 10)}, 0, 10, 10, std::nullopt},
        {"lead 4 of 10", {a(0, 4)}, 0, 10, 10, WindowAnswer{"a", 4, false}},
        {"lead 3.9 of 10", {a(0, 3.9)}, 0, 10, 10, std::nullopt},
        {"lead twice the runner-up", {a(0, 6), b(6, 9)}, 0, 10, 10, WindowAnswer{"a", 6, false}},
        {"lead under twice the runner-up", {a(0, 6), b(6, 9.5)}, 0, 10, 10, std::nullopt},
        {"clear at 7 of 10", {a(0, 7)}, 0, 10, 10, WindowAnswer{"a", 7, true}},
        {"not clear at 6.5 of 10", {a(0, 6.5)}, 0, 10, 10, WindowAnswer{"a", 6.5, false}},
        {"clear at 1 s", {a(0, 1)}, 0, 1, 1, WindowAnswer{"a", 1, true}},
        {"not clear under 1 s", {a(0, 1)}, 0, 0.875, 0.875, WindowAnswer{"a", 0.875, false}},
        {"touching intervals do not count", {a(10, 12), b(-2, 0)}, 0, 10, 10, std::nullopt},
        {"no intervals", {}, 0, 10, 10, std::nullopt},
    };
    for (const Row& row : rows) {
        auto answer = MeetingAppAttribution::speakerInWindow(row.intervals, row.start, row.end, row.inView);
        ASSERT_EQ(answer.has_value(), row.expected.has_value()) << row.name;
        if (!answer)
            continue;
        EXPECT_EQ(answer->participant, row.expected->participant) << row.name;
        EXPECT_NEAR(answer->score, row.expected->score, 1e-9) << row.name;
        EXPECT_EQ(answer->clear, row.expected->clear) << row.name;
    }
}

// Zoom moves a shown interval 0.4 s back at the start and 0.6 s at the end: `shownCovering` gives the
// interval that covers `from` to `to` once moved.
Interval shownCovering(std::string participant, double from, double to, std::optional<bool> inferred = {}) {
    // 100 to 110 is shown as 100.4 to 110.6, which moves back to 100 to 110. This fits zoom's lags
    // only: with slack's 1.2 s the end would come out at 109.4.
    return spoke(std::move(participant), from + 0.4, to + 0.6, inferred);
}

// Six stretches of 10 s follow one another without overlap, so a window inside one of them has a
// single candidate.
SpeakerActivity meeting() {
    return SpeakerActivity{
        .app = "zoom",
        .participants = {Participant{"p1", " Anna ", false, {}}, Participant{"p2", " ", false, {}},
                         Participant{"p3", std::nullopt, false, {}}, Participant{"p4", "Me", true, {}},
                         Participant{"p5", "Ben", false, "googleMeet"}},
        .speaking = {shownCovering("p1", 100, 110), shownCovering("p2", 110, 120),
                     shownCovering("p3", 120, 130), shownCovering("p4", 130, 140),
                     shownCovering("p1", 140, 150, true), shownCovering("p5", 150, 160)},
        .seen = {Span{0, 200}},
    };
}

// `speakerBetween` takes any answer, clear or not. From 142 to 148 the inferred interval scores 6
// × 0.5 = 3 of 6, above the 40 % needed, so Anna is given.
TEST(SpeakerActivityWindowsTest, SpeakerBetweenAnswersNamedOthersClearOrNot) {
    SpeakerActivity activity = meeting();
    using Shown = SpeakerActivity::ShownSpeaker;
    EXPECT_EQ(activity.speakerBetween(102, 108), (Shown{"p1", "Anna"}));
    EXPECT_EQ(activity.speakerBetween(142, 148), (Shown{"p1", "Anna"})); // inferred only: not clear
    EXPECT_EQ(activity.speakerBetween(152, 158), (Shown{"p5", "Ben"}));
    EXPECT_EQ(activity.speakerBetween(112, 118), std::nullopt); // blank name
    EXPECT_EQ(activity.speakerBetween(122, 128), std::nullopt); // no name
    EXPECT_EQ(activity.speakerBetween(132, 138), std::nullopt); // the user
    EXPECT_EQ(activity.speakerBetween(102, 102.2), std::nullopt);

    // Only 102 to 104 is now in view, 2 s of 6, which is below the 60 % needed although the
    // speaking intervals are unchanged.
    activity.seen = {Span{0, 104}};
    EXPECT_EQ(activity.speakerBetween(102, 108), std::nullopt); // in view for a third of it
}

// One entry comes back per window, empty where there is no name, so results can be matched by
// position. Unlike `speakerBetween`, this needs a clear answer: 142 to 148 is inferred only and
// 102 to 102.5 is shorter than 1 s, so both stay empty although `p1` fills them.
TEST(SpeakerActivityWindowsTest, NamesForWindowsKeepTheWindowsOrder) {
    SpeakerActivity activity = meeting();
    std::vector<Span> windows{Span{152, 158},   Span{142, 148}, Span{112, 118}, Span{132, 138},
                              Span{102, 102.5}, Span{102, 108}, Span{300, 310}};
    EXPECT_EQ(activity.namesForWindows(windows),
              (std::vector<std::optional<std::string>>{"Ben", std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, "Anna", std::nullopt}));
    EXPECT_TRUE(activity.namesForWindows({}).empty());
}

} // namespace
