/*
 * Turns paragraphs into sentence ranges and coloured formats through ParagraphWords and checks
 * them by position in UTF-16 units. paragraphOf builds the segments, colors supplies colours that
 * can be told apart, and units spreads the formats out to one entry per unit, so a test can look
 * at a single position. The tests cover how sentences tile the text, which colour shows where the
 * playing line and search matches meet, and how often the colour callbacks run.
 */
#include "Corvanel/Reader/ParagraphWords.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Paragraph = TranscriptPresentation::Paragraph;
using Segment = TranscriptPresentation::Segment;

// Segments follow one another without a pause, 2 s each: three texts start at 0, 2 and 4. Nothing
// is put between them, so a text that needs a space before it brings its own, as " How are you?"
// does.
Paragraph paragraphOf(std::vector<std::string> texts) {
    Paragraph paragraph;
    double start = 0;
    for (std::string& text : texts) {
        paragraph.segments.push_back(Segment{UUID::random(), std::move(text), start, start + 2});
        start += 2;
    }
    return paragraph;
}

// All six differ, so an equal colour in a check tells which rule chose it. They have static
// storage, which lets the lambdas below use them without a capture.
const QColor text(Qt::darkGray), playing(Qt::black), playingMark(Qt::cyan), selectedMatch(Qt::yellow),
    otherMatch(Qt::darkYellow), selectedText(Qt::red);

// The values go in by position: plain text, the playing line's text colour in focus mode, its mark
// outside focus mode, the mark of a match, and the text of a selected match. The middle three are
// callbacks, so a test can count when they are asked for.
ParagraphWords::Colors colors() {
    return {text, [] { return playing; }, [] { return playingMark; },
            [](bool selected) { return selected ? selectedMatch : otherMatch; }, selectedText};
}

// The foreground and mark of every code unit, for checking a paragraph a unit at a time.
struct Unit {
    QColor foreground;
    // Invalid when the unit has no mark; the expectations below write that as {}.
    QColor mark;
};

// Relies on the formats coming in order of their start. Formats {0, 6} and {6, 5} move the
// expected start from 0 to 6 to 11, and 11 must then be the size of the text.
std::vector<Unit> units(const AttributedParagraph& paragraph) {
    std::vector<Unit> result;
    int expected = 0;
    for (const ParagraphFormat& format : paragraph.formats) {
        // EXPECT and not ASSERT, because gtest allows ASSERT only in functions that return void.
        EXPECT_EQ(format.start, expected) << "the formats leave a gap or overlap";
        result.insert(result.end(), static_cast<std::size_t>(format.length), Unit{format.foreground, format.mark});
        expected = format.start + format.length;
    }
    EXPECT_EQ(expected, paragraph.text.size());
    return result;
}

TEST(ParagraphWordsTest, SentencesTileTheTextInUtf16Units) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        // Location and length, not start and end: {6, 13} covers units 6 to 18. "Hi 👋." is 6 units
        // because the emoji is a surrogate pair.
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {
        {"no segments", {}, {}},
        {"six and thirteen units", {"Hello.", " How are you?"}, {{0, 6}, {6, 13}}},
        {"an emoji counts two", {"Hi 👋.", " Yes."}, {{0, 6}, {6, 5}}},
        {"an empty line", {"One.", "", " Two."}, {{0, 4}, {4, 0}, {4, 5}}},
    };
    for (const Case& c : cases) {
        const Paragraph paragraph = paragraphOf(c.texts);
        const std::vector<ParagraphWords::Sentence> sentences = ParagraphWords::sentences(paragraph);
        // The loop indexes ranges and segments with the same index, so a wrong count has to end
        // the test here. An empty segment still gets a sentence, of length 0, which keeps the
        // indexes in step.
        ASSERT_EQ(sentences.size(), c.ranges.size()) << c.name;
        for (std::size_t index = 0; index < sentences.size(); ++index) {
            EXPECT_EQ(sentences[index].id, paragraph.segments[index].id) << c.name;
            EXPECT_EQ(std::make_pair(sentences[index].location, sentences[index].length), c.ranges[index]) << c.name;
        }
        const AttributedParagraph shown = ParagraphWords::attributedParagraph(paragraph, std::nullopt, false,
                                                                              std::nullopt, std::nullopt, colors());
        EXPECT_EQ(shown.text, QString::fromStdString(paragraph.text())) << c.name;
    }
}

TEST(ParagraphWordsTest, PlayingLineAndMatches) {
    // "Hello." is 6 units; " The plan 🎯 goes on, the plan." follows.
    const Paragraph paragraph = paragraphOf({"Hello.", " The plan 🎯 goes on, the plan."});
    const UUID first = paragraph.segments[0].id;
    const UUID second = paragraph.segments[1].id;
    // Positions are searched in the QString because the formats count UTF-16 units. In the UTF-8
    // string the emoji takes four bytes instead of two units, so "goes" would be found at 21 and
    // not at 19.
    const QString whole = QString::fromStdString(paragraph.text());
    // This is 11, so the word covers units 11 to 14: plan + 3 is its last unit and plan + 4 the
    // space after it. The last "plan" begins at 32.
    const int plan = static_cast<int>(whole.indexOf("plan"));
    const int lastPlan = static_cast<int>(whole.lastIndexOf("plan"));
    struct Expect {
        int unit;
        QColor foreground;
        QColor mark;
    };
    struct Case {
        const char* name;
        std::optional<UUID> current;
        bool focusing;
        // Null means no search, which becomes an empty optional below.
        const char* query;
        // The segment whose matches count as selected. Both matches of "plan" lie in the second
        // segment, so selecting that one colours both.
        std::optional<UUID> selected;
        std::vector<Expect> expected;
    } cases[] = {
        {"nothing playing", std::nullopt, false, nullptr, std::nullopt, {{0, text, {}}, {10, text, {}}}},
        {"an id of no segment", UUID::random(), false, nullptr, std::nullopt, {{0, text, {}}, {10, text, {}}}},
        {"playing outside focus mode is a mark", first, false, nullptr, std::nullopt,
         {{0, text, playingMark}, {5, text, playingMark}, {6, text, {}}}},
        {"playing in focus mode is a colour", first, true, nullptr, std::nullopt,
         {{0, playing, {}}, {5, playing, {}}, {6, text, {}}}},
        {"a match inside the playing line", second, false, "plan", std::nullopt,
         {{plan - 1, text, playingMark}, {plan, text, otherMatch}, {plan + 3, text, otherMatch},
          {plan + 4, text, playingMark}, {0, text, {}}}},
        {"matches in the selected line", std::nullopt, false, "plan", second,
         {{plan, selectedText, selectedMatch}, {lastPlan + 3, selectedText, selectedMatch}, {plan + 4, text, {}}}},
        {"matches in another line", std::nullopt, false, "plan", first,
         {{plan, text, otherMatch}, {lastPlan, text, otherMatch}}},
        {"a match after the emoji lands on UTF-16 units", std::nullopt, false, "goes", std::nullopt,
         {{static_cast<int>(whole.indexOf(" goes ")) + 1, text, otherMatch},
          {static_cast<int>(whole.indexOf(" goes ")) + 2, text, otherMatch},
          {static_cast<int>(whole.indexOf(" goes ")) + 5, text, {}}}},
    };
    for (const Case& c : cases) {
        std::optional<SearchQuery> query;
        if (c.query)
            query = SearchQuery::parse(c.query);
        const std::vector<Unit> shown =
            units(ParagraphWords::attributedParagraph(paragraph, c.current, c.focusing, query, c.selected, colors()));
        for (const Expect& e : c.expected) {
            // at() throws on a position past the end, so formats that stop short fail the test
            // instead of reading outside the vector.
            EXPECT_EQ(shown.at(static_cast<std::size_t>(e.unit)).foreground, e.foreground) << c.name << " at " << e.unit;
            EXPECT_EQ(shown.at(static_cast<std::size_t>(e.unit)).mark, e.mark) << c.name << " at " << e.unit;
        }
    }
}

TEST(ParagraphWordsTest, ColoursAreAskedForOnlyWhenUsed) {
    const Paragraph paragraph = paragraphOf({"Hello.", " Plan."});
    int asked = 0;
    ParagraphWords::Colors counted = colors();
    counted.playingMark = [&asked] { ++asked; return playingMark; };
    counted.playingColor = [&asked] { ++asked; return playing; };
    counted.matchMark = [&asked](bool) { ++asked; return otherMatch; };
    // Nothing plays and the query is found nowhere in "Hello. Plan.", so no callback has a unit to
    // colour.
    ParagraphWords::attributedParagraph(paragraph, std::nullopt, false, SearchQuery::parse("nothing"), std::nullopt, counted);
    EXPECT_EQ(asked, 0);
    ParagraphWords::attributedParagraph(paragraph, paragraph.segments[1].id, false, std::nullopt, std::nullopt, counted);
    // The count runs on from 0 above: one request for the playing mark serves the whole line, and
    // the focus colour is not asked for because focusing is false.
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace corvanel
