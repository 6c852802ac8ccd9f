/*
 * Sets the two ends of a ReaderSelection, the anchor and the focus, and checks what follows from
 * them: the part of each paragraph, the reply to a view's own selection, and the text that is
 * copied. An end is a paragraph index with an offset into its text, and the ends may come in
 * either order. The choice of the tab stop and of the point under the pointer is checked through
 * functions that take everything they need as arguments. Text needs a presentation, which has to
 * be set before the ends, because setting a different one clears them.
 */
#include "Corvanel/Reader/ReaderSelection.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Point = ReaderSelection::Point;
using Range = ReaderSelection::Range;

// Anna at 65 s, then the user (no name of their own) at 3,725 s.
TranscriptPresentation twoSpeakers() {
    // The times are chosen for both label forms: 65 s shows as 01:05, and 3,725 s is 3,600 + 120 +
    // 5, which shows as 1:02:05. The ids are random, so two calls give different transcripts.
    std::vector<Utterance> lines{
        Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-1"}, "Welcome, everyone.", 65, 68, true},
        Utterance{UUID::random(), AudioSource::microphone, SpeakerID::you(), "Thanks for having me.", 3725, 3728, true},
    };
    return TranscriptPresentation(
        TranscriptDocument(lines, {{"spk-1", SpeakerInfo{"Anna", 1}}, {"you", SpeakerInfo{"You", 0}}}, UUID::random()),
        TranscriptPresentation::Options{});
}

std::shared_ptr<const TranscriptPresentation> shared(TranscriptPresentation presentation) {
    return std::make_shared<const TranscriptPresentation>(std::move(presentation));
}

TEST(ReaderSelectionTest, EachParagraphGetsItsPart) {
    struct Case {
        const char* name;
        std::optional<Point> anchor, focus;
        // The paragraph asked about and the length of its text. Offsets beyond that length are
        // clamped to it.
        int paragraph, length;
        // Location and length: from offset 5 in a text of 10 the part is {5, 5}. A paragraph
        // outside the selection gives {0, 0}, while an empty selection keeps its place as {5, 0}.
        Range part;
    } cases[] = {
        {"no anchor", std::nullopt, Point{2, 5}, 2, 10, {0, 0}},
        {"before the start", Point{2, 5}, Point{4, 3}, 1, 10, {0, 0}},
        {"the start paragraph from its offset", Point{2, 5}, Point{4, 3}, 2, 10, {5, 5}},
        {"a paragraph between the ends whole", Point{2, 5}, Point{4, 3}, 3, 8, {0, 8}},
        {"the end paragraph to its offset", Point{2, 5}, Point{4, 3}, 4, 10, {0, 3}},
        {"the end clamped to a shorter text", Point{2, 5}, Point{4, 3}, 4, 2, {0, 2}},
        {"the ends reversed", Point{4, 3}, Point{2, 5}, 2, 10, {5, 5}},
        {"after the end", Point{2, 5}, Point{4, 3}, 5, 10, {0, 0}},
        {"an empty selection is collapsed at its offset", Point{2, 5}, Point{2, 5}, 2, 10, {5, 0}},
        {"a start beyond a short text", Point{2, 12}, Point{3, 1}, 2, 10, {10, 0}},
    };
    for (const Case& c : cases) {
        ReaderSelection selection;
        selection.setAnchor(c.anchor);
        selection.setFocus(c.focus);
        EXPECT_EQ(selection.rangeIn(c.paragraph, c.length), c.part) << c.name;
    }
}

TEST(ReaderSelectionTest, AViewsOwnSelection) {
    struct Case {
        const char* name;
        Point anchor, focus;
        int paragraph;
        // What the view reports, as location and length: {6, 4} in paragraph 2 becomes the ends at
        // offsets 6 and 10.
        Range reported;
        std::optional<Point> expectedAnchor, expectedFocus;
    } cases[] = {
        {"a word replaces a selection over three paragraphs", {1, 4}, {3, 2}, 2, {6, 4}, Point{2, 6}, Point{2, 10}},
        {"an empty range leaves a selection across paragraphs", {1, 4}, {3, 2}, 2, {3, 0}, Point{1, 4}, Point{3, 2}},
        {"an empty range clears a selection inside its paragraph", {2, 1}, {2, 6}, 2, {3, 0}, std::nullopt, std::nullopt},
        {"an empty range clears an empty selection there", {2, 5}, {2, 5}, 2, {5, 0}, std::nullopt, std::nullopt},
        {"an empty range elsewhere changes nothing", {2, 1}, {2, 6}, 3, {0, 0}, Point{2, 1}, Point{2, 6}},
    };
    for (const Case& c : cases) {
        ReaderSelection selection;
        selection.setAnchor(c.anchor);
        selection.setFocus(c.focus);
        // An empty report clears the selection when both ends lie in the reporting paragraph.
        // Otherwise it is ignored, so a view that holds just a part of a longer selection, or none
        // of it, cannot wipe it out.
        selection.viewSelected(c.paragraph, c.reported);
        EXPECT_EQ(selection.anchor(), c.expectedAnchor) << c.name;
        EXPECT_EQ(selection.focus(), c.expectedFocus) << c.name;
    }
}

TEST(ReaderSelectionTest, TheOneTabStopOfTheTranscript) {
    struct Case {
        const char* name;
        // The candidates come in order of rank: the paragraph that holds the keys, the focus, the
        // last to hold the keys, the first one shown. The focus and the last holder are passed
        // over when their paragraph has no view, as 20 and 30 have none here.
        std::optional<int> holdingKeys;
        std::optional<Point> focus;
        std::optional<int> lastHeldKeys;
        // The order has no meaning: of {6, 2, 4} the lowest index is taken, not the first entry.
        std::vector<int> withViews;
        // -1 while the list has not told what it shows. The result uses -1 as well, for no stop at
        // all.
        int firstShown;
        int stop;
    } cases[] = {
        {"the paragraph that holds the keys", 7, Point{3, 2}, 5, {3, 4, 5, 6, 7}, 4, 7},
        {"the selection's moving end", std::nullopt, Point{6, 2}, 5, {4, 5, 6}, 4, 6},
        {"the last to hold the keys without a selection", std::nullopt, std::nullopt, 5, {4, 5, 6}, 4, 5},
        {"an end whose row went: the last to hold the keys", std::nullopt, Point{20, 1}, 5, {4, 5, 6}, 4, 5},
        {"both rows went: the first on screen", std::nullopt, Point{20, 1}, 30, {4, 5, 6}, 5, 5},
        {"before the list told what it shows: the first view", std::nullopt, std::nullopt, std::nullopt, {6, 2, 4}, -1, 2},
        {"no views at all", std::nullopt, std::nullopt, std::nullopt, {}, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReaderSelection::tabStop(c.holdingKeys, c.focus, c.lastHeldKeys, c.withViews, c.firstShown), c.stop)
            << c.name;
}

TEST(ReaderSelectionTest, PointUnderThePointer) {
    // Three paragraphs 20 points high with gaps of 10, listed out of order; the offset under a point is its x
    // plus 100 times the paragraph.
    auto place = [](int paragraph, double top) {
        // The rectangle runs from x 10 to 210. The third value is the length of the text, 42 for
        // paragraph 2, and is the answer when the pointer is past a paragraph's end.
        return ReaderSelection::Place{paragraph, QRectF(10, top, 200, 20), 40 + paragraph,
                                      [paragraph](QPointF at) { return static_cast<int>(at.x()) + 100 * paragraph; }};
    };
    const std::vector<ReaderSelection::Place> places{place(4, 60), place(2, 0), place(3, 30)};
    struct Case {
        const char* name;
        // The offset function gets a point relative to the paragraph and clamped to its width. At
        // x 25 that is 25 - 10 = 15, so paragraph 3 answers 315. At x -50 it is 0, which gives 400
        // in paragraph 4, and at x 900 it is 200, which gives 400 in paragraph 2.
        QPointF location;
        std::optional<Point> point;
    } cases[] = {
        {"inside a paragraph", {25, 40}, Point{3, 315}},
        {"on its top edge", {25, 30}, Point{3, 315}},
        {"left of the text clamps to its start", {-50, 70}, Point{4, 400}},
        {"right of the text clamps to its end", {900, 10}, Point{2, 400}},
        {"in the gap below a paragraph: its end", {25, 25}, Point{2, 42}},
        {"below every paragraph: the last one's end", {25, 300}, Point{4, 44}},
        {"above every paragraph: the topmost's start", {25, -40}, Point{2, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReaderSelection::pointAmong(places, c.location), c.point) << c.name;
    // Without places there is no nearest paragraph to fall back on, so the answer is empty and not
    // a point at 0.
    EXPECT_EQ(ReaderSelection::pointAmong({}, {25, 40}), std::nullopt) << "no view";
    ReaderSelection selection;
    EXPECT_EQ(selection.pointAt({25, 40}, nullptr), std::nullopt) << "no view registered";
}

TEST(ReaderSelectionTest, SelectedText) {
    TranscriptPresentation presentation = twoSpeakers();
    // The lines below index both paragraphs, so fewer of them have to end the test here.
    ASSERT_EQ(presentation.paragraphs.size(), 2u);
    // Within a paragraph the characters come as they are, line breaks and double spaces too.
    presentation.paragraphs[0].segments[0].text = "Welcome,  everyone.\nFirst the plan.";
    const std::string first = presentation.paragraphs[0].text();
    const int firstLength = static_cast<int>(QString::fromStdString(first).size());
    const int secondLength = static_cast<int>(QString::fromStdString(presentation.paragraphs[1].text()).size());
    // Changes a copy, so the other cases keep the start of 65 s.
    auto timed = [&](double firstStart) {
        TranscriptPresentation copy = presentation;
        copy.paragraphs[0].segments[0].start = firstStart;
        return copy;
    };
    TranscriptPresentation trailingBlank = presentation;
    // The word ends at offset 8, so a selection from there holds nothing but spaces. Its paragraph
    // then gives no line at all, not even the time and the name.
    trailingBlank.paragraphs[0].segments[0].text = "Welcome.   ";
    struct Case {
        const char* name;
        TranscriptPresentation presentation;
        std::optional<Point> anchor, focus;
        // Across paragraphs each one gets a line with its time and speaker, and runs of white
        // space become one space: "Welcome,  everyone.\nFirst" is copied as "Welcome, everyone.
        // First". Inside one paragraph there is no label and the characters stay: offsets 8 to 23
        // take both spaces, the line break and "Fir".
        std::optional<std::string> text;
    } cases[] = {
        {"nothing selected", presentation, std::nullopt, std::nullopt, std::nullopt},
        {"an empty selection", presentation, Point{0, 3}, Point{0, 3}, std::nullopt},
        {"inside one paragraph", presentation, Point{0, 8}, Point{0, 23}, "  everyone.\nFir"},
        {"inside one paragraph, ends reversed and clamped", presentation, Point{0, 500}, Point{0, 20}, "First the plan."},
        {"across two paragraphs", presentation, Point{0, 0}, Point{1, secondLength},
         "[01:05] Anna: Welcome, everyone. First the plan.\n[1:02:05] You: Thanks for having me."},
        {"half a second rounds up", timed(65.5), Point{0, 20}, Point{1, 6}, "[01:06] Anna: First the plan.\n[1:02:05] You: Thanks"},
        {"a negative start shows as zero", timed(-3), Point{0, 20}, Point{1, 6}, "[00:00] Anna: First the plan.\n[1:02:05] You: Thanks"},
        {"a blank part is left out", trailingBlank, Point{0, 8}, Point{1, 6}, "[1:02:05] You: Thanks"},
        {"a paragraph the transcript does not have", presentation, Point{0, 0}, Point{2, 1}, std::nullopt},
    };
    (void)firstLength;
    for (const Case& c : cases) {
        ReaderSelection selection;
        // The presentation goes in before the ends; set after them, it would clear them.
        selection.setPresentation(shared(c.presentation));
        selection.setAnchor(c.anchor);
        selection.setFocus(c.focus);
        const std::optional<QString> text = selection.selectedText();
        // Compared as optionals, so an empty text does not pass for no text.
        EXPECT_EQ(text ? std::optional(text->toStdString()) : std::nullopt, c.text) << c.name;
    }
}

TEST(ReaderSelectionTest, SelectAllCopiesEveryParagraph) {
    // The clipboard belongs to a GUI application, so this test makes one, and the platform has to
    // be chosen before it is constructed. argc and argv are declared before the application and so
    // outlive it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "corvanel-tests";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

    ReaderSelection selection;
    EXPECT_FALSE(selection.copy()) << "nothing to copy";
    selection.selectAll();
    EXPECT_FALSE(selection.anchor()) << "no presentation, nothing to select";
    selection.setPresentation(shared(twoSpeakers()));
    selection.selectAll();
    EXPECT_EQ(selection.anchor(), (Point{0, 0}));
    // 21 is the length of "Thanks for having me.", so the focus stands behind the last character
    // of the last paragraph.
    EXPECT_EQ(selection.focus(), (Point{1, 21}));
    ASSERT_TRUE(selection.copy());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "[01:05] Anna: Welcome, everyone.\n[1:02:05] You: Thanks for having me.");
}

TEST(ReaderSelectionTest, ARebuiltPresentationClearsTheSelection) {
    auto presentation = shared(twoSpeakers());
    ReaderSelection selection;
    selection.setPresentation(presentation);
    selection.setAnchor(Point{0, 2});
    selection.setFocus(Point{1, 3});
    selection.setPresentation(presentation);
    EXPECT_EQ(selection.anchor(), (Point{0, 2})) << "the same presentation keeps it";
    // The document and the options are the same; what differs is that this is a new object. The
    // selection goes even though its offsets would still fit the text.
    selection.setPresentation(shared(TranscriptPresentation(presentation->document, presentation->options)));
    EXPECT_FALSE(selection.anchor()) << "a rebuild of the same transcript is another presentation";
    EXPECT_FALSE(selection.focus());
}

} // namespace
} // namespace corvanel
