/*
 * Checks the splitting of a passage into timed lines, from word timings and a map of heard sound.
 * Nearly every test builds a map with heardBetween, one flag per tenth of a second, and hands it
 * on with the passage's length in seconds. With word times the lines come from
 * AlignedLines::lines, which gives nothing when the words do not spell the text; without them
 * timedByLength shares out the heard span. expectLines then compares texts exactly and times
 * within 1e-9. The language choice, the word count and the trimming by clampTimes are tested on
 * their own first.
 */
#include "CorvanelKit/Passes/AlignedLines.h"
#include "CorvanelKit/Speech/AlignmentLanguage.h"

#include "Platform/Text/UnicodeText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

using AlignedLines::Line;
using AlignedLines::Word;

// Frames heard in [from, to) seconds, of a map `seconds` long.
std::vector<bool> heardBetween(double seconds, std::vector<std::pair<double, double>> spans) {
    // Ten frames make a second. Rounding matters in both places here: a product that lands just
    // below a whole number would lose a frame if it were truncated.
    std::vector<bool> heard(std::size_t(std::llround(seconds * 10)), false);
    // The end is exclusive: {0, 0.2} marks frames 0 and 1. Spans must lie inside the map, since
    // the index is not checked.
    for (auto [from, to] : spans)
        for (auto f = std::llround(from * 10); f < std::llround(to * 10); ++f)
            heard[std::size_t(f)] = true;
    return heard;
}

// A failed ASSERT leaves only this helper, and the calling test runs on. The two asserts come
// first because the loop dereferences the optional and indexes it by the expected size.
void expectLines(const std::optional<std::vector<Line>>& got, const std::vector<Line>& expected) {
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*got)[i].text, expected[i].text) << i;
        EXPECT_NEAR((*got)[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR((*got)[i].end, expected[i].end, 1e-9) << i;
    }
}

// Kana decides for Japanese even after Han characters, as in 今日はいい天気, while Han alone gives
// English, as do Cyrillic and empty text. In the mixed row Thai comes first and wins over the
// Japanese behind it.
TEST(AlignmentLanguage, FirstScriptCharacterNamesTheLanguage) {
    const struct {
        const char* text;
        const char* name;
    } rows[] = {
        {"ありがとうございます", "Japanese"}, {"今日はいい天気", "Japanese"}, {"ｶﾀｶﾅ", "Japanese"},
        {"我们今天讨论项目计划", "English"},  {"Hello there", "English"},   {"Привет", "English"},
        {"안녕하세요", "Korean"},             {"สวัสดีครับ ありがとう", "Thai"}, {"ສະບາຍດີ", "Lao"},
        {"សួស្តី", "Khmer"},                  {"မင်္ဂလာပါ", "Burmese"},      {"བཀྲ་ཤིས", "Tibetan"},
        {"", "English"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(alignmentLanguage(row.text), row.name) << row.text;
}

// An apostrophe inside a word does not split it, but a colon does, so "12:30" counts 2. "abc你好def"
// counts 4: the two Latin runs and one for each Chinese character between them.
TEST(AlignedLinesWordCount, CountsRunsAndEachCJKCharacter) {
    const struct {
        const char* text;
        int count;
    } rows[] = {{"", 0},           {"… !", 0},       {"Hello, world.", 2}, {"don't stop", 2}, {"12:30", 2},
                {"你好世界", 4},   {"abc你好def", 4}, {"ひらがな", 4},      {"café au lait", 3}};
    for (const auto& row : rows)
        EXPECT_EQ(AlignedLines::wordCount(row.text), row.count) << row.text;
    EXPECT_TRUE(AlignedLines::clauseEnds().contains("\n"));
    EXPECT_FALSE(AlignedLines::sentenceEnds().contains(","));
}

// The result runs from 0.15 s before the first heard frame in range to 0.15 s after the last, then
// is cut by the bounds and the limit. For 0.5 to 2 the heard frames span 1.0 to 1.3, which gives
// 0.85 to 1.45. In the first row 0 - 0.15 is cut back to 0 and the end is 0.2 + 0.15 = 0.35.
TEST(AlignedLinesClampTimes, TrimsToHeardFramesWithinTheBounds) {
    const auto heard = heardBetween(2, {{0, 0.2}, {1.0, 1.3}});
    const struct {
        const char* name;
        double start, end, lower, upper, limit;
        std::optional<std::pair<double, double>> expected;
    } rows[] = {
        {"heard at the very start keeps lo", 0, 0.8, 0, 0.8, 2, std::pair{0.0, 0.35}},
        {"padded by 0.15 s", 0.5, 2, 0, 2, 2, std::pair{0.85, 1.45}},
        {"the upper bound cuts", 0.5, 2, 0, 1.2, 2, std::pair{0.85, 1.2}},
        {"the limit cuts", 0.5, 2, 0, 2, 1.1, std::pair{0.85, 1.1}},
        {"the lower bound cuts", 0.0, 2, 1.05, 2, 2, std::pair{1.05, 1.45}},
        {"nothing heard in range", 0.4, 0.9, 0, 2, 2, std::nullopt},
        {"an inverted range", 1.2, 1.0, 0, 2, 2, std::nullopt},
        {"bounds that cross", 0, 2, 1.5, 1.4, 2, std::nullopt},
        {"a bound that is not finite", 0, 2, 0, std::nan(""), 2, std::nullopt},
        {"a start that is not finite", -std::numeric_limits<double>::infinity(), 2, 0, 2, 2, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = AlignedLines::clampTimes(heard, row.start, row.end, row.lower, row.upper, row.limit);
        // Must be an ASSERT: when only the result has a value, the reads of row.expected below
        // would dereference an empty optional.
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (got) {
            EXPECT_NEAR(got->first, row.expected->first, 1e-9);
            EXPECT_NEAR(got->second, row.expected->second, 1e-9);
        }
    }
    // An empty map has no heard frame, so even plain finite bounds give no result.
    EXPECT_FALSE(AlignedLines::clampTimes({}, 0, 1, 0, 1, 1).has_value());
}

// Case and punctuation are ignored in the comparison, but the words must match the text one for
// one. A word that is only punctuation spells nothing and still makes the whole list fail.
TEST(AlignedLines, WordsMustSpellTheText) {
    // Heard from end to end, so that only the spelling can decide a row.
    const std::vector<bool> heard = heardBetween(3, {{0, 3}});
    const std::vector<Word> words{{"hello", 0, 0.5}, {"World", 0.6, 1.2}, {"it's", 1.3, 1.8}};
    const struct {
        const char* name;
        const char* text;
        std::vector<Word> words;
        bool spells;
    } rows[] = {
        {"other capitals and punctuation", "Hello, world! It's", words, true},
        {"a missing word", "Hello world it's here", words, false},
        {"an added word", "Hello it's", words, false},
        {"a misspelled word", "Hello word it's", words, false},
        {"a word of punctuation only", "Hello world it's", {{"hello", 0, 0.5}, {"...", 0.5, 0.6}, {"world", 0.6, 1.2}, {"it's", 1.3, 1.8}}, false},
        {"no words", "Hello", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AlignedLines::lines(row.text, row.words, heard, 3).has_value(), row.spells);
    }
}

// "One," would be a clause of a single word and is joined to "two.". The gap from 0.7 to 1.8 holds
// a full second of quiet, from 0.8 on, and the next line starts behind it. Line times are those of
// the first and last word, without padding.
TEST(AlignedLines, PunctuationAndAConfirmedPauseMakeClausesAndShortOnesJoin) {
    const std::string text = "One, two. Three four five.";
    const std::vector<Word> words{
        {"One", 0.0, 0.3}, {"two", 0.4, 0.7}, {"Three", 1.8, 2.1}, {"four", 2.2, 2.5}, {"five", 2.6, 2.9}};
    const auto heard = heardBetween(3, {{0, 0.8}, {1.8, 3}});
    const auto lines = AlignedLines::lines(text, words, heard, 3.0);
    expectLines(lines, {{"One, two.", 0.0, 0.7}, {"Three four five.", 1.8, 2.9}});

    const auto handedOut = AlignedLines::wordsOfLines(*lines, words);
    ASSERT_EQ(handedOut.size(), 2u);
    EXPECT_EQ(handedOut[0], (std::vector<Word>{words[0], words[1]}));
    EXPECT_EQ(handedOut[1], (std::vector<Word>{words[2], words[3], words[4]}));
    // The line "…" holds no word and so gets none, although its time from 0 to 1 covers both "One"
    // and "two": the words are not handed out by time.
    EXPECT_EQ(AlignedLines::wordsOfLines({{"…", 0, 1}, {"One, two.", 1, 2}}, words)[0], std::vector<Word>{});
}

TEST(AlignedLines, AGapIsAPauseOnlyWhereTheMapHasQuietBetweenTheWords) {
    // The gap between "alpha" and "beta" is 0.6 s in all three calls below; only the map changes.
    // "gamma" follows "beta" after 0.1 s.
    const std::vector<Word> words{{"alpha", 0.0, 0.5}, {"beta", 1.1, 1.6}, {"gamma", 1.7, 2.0}};
    // Without a quiet run of 0.5 s the words stay one line; with one between them they part.
    expectLines(AlignedLines::lines("alpha beta gamma", words, heardBetween(2, {{0, 2}}), 2.0),
                {{"alpha beta gamma", 0.0, 2.0}});
    // Frames 5 to 9 are quiet, exactly 0.5 s, which is already enough. The second line starts at
    // 1.1 with its word, not at 1.0 where the sound returns.
    expectLines(AlignedLines::lines("alpha beta gamma", words, heardBetween(2, {{0, 0.5}, {1.0, 2}}), 2.0),
                {{"alpha", 0.0, 0.5}, {"beta gamma", 1.1, 2.0}});
    // A quiet run that lies after both words' centres confirms nothing.
    expectLines(AlignedLines::lines("alpha beta gamma", words, heardBetween(2.6, {{0, 1.7}}), 2.6),
                {{"alpha beta gamma", 0.0, 2.0}});
}

// Word i lasts from i to i + 0.9, with neither punctuation nor quiet between words, so only the
// length can split them. "jj" ends at 9.9, still under ten seconds; "kk" ends at 10.9 and closes
// the line, leaving three words for the second.
TEST(AlignedLines, AClauseClosesAtTheFirstWordEndingTenSecondsAfterItsStart) {
    std::string text;
    std::vector<Word> words;
    for (int i = 0; i < 14; ++i) {
        const std::string word(1, char('a' + i));
        text += (i ? " " : "") + word + word;
        words.push_back({word + word, double(i), i + 0.9});
    }
    const auto lines = AlignedLines::lines(text, words, heardBetween(14, {{0, 14}}), 14.0);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].text, "aa bb cc dd ee ff gg hh ii jj kk");
    EXPECT_EQ((*lines)[1].text, "ll mm nn");
}

TEST(AlignedLines, ChineseBreaksOnlyBetweenTokenizerWordsAndJapaneseIsNotGrouped) {
    // Fourteen characters a second apart: the 10 s limit falls after the eleventh, inside 计划 for Chinese, so
    // its first line runs on to the word's end; Japanese characters are not grouped.
    for (const auto& [text, firstLine] : {std::pair{std::string("我们今天下午讨论项目计划安排"), 12u},
                                          std::pair{std::string("わたしたちはきょうもげんきだ"), 11u}}) {
        SCOPED_TRACE(text);
        std::vector<Word> words;
        // Each character becomes a timed word of its own. Graphemes are needed because one of
        // these characters takes several bytes in UTF-8.
        const auto characters = platform::UnicodeText::graphemes(text);
        for (std::size_t i = 0; i < characters.size(); ++i)
            words.push_back({characters[i], double(i), double(i) + 0.9});
        const auto lines = AlignedLines::lines(text, words, heardBetween(14, {{0, 14}}), 14.0);
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->size(), 2u);
        EXPECT_EQ(platform::UnicodeText::graphemeCount((*lines)[0].text), firstLine);
    }
}

// A line gets at least 0.12 s a word: 1.0 + 0.12 = 1.12 for "Hi.", and 5 * 0.12 = 0.6 for the five
// letters, beyond the last heard sound at 0.3. When the next line starts at 1.05 the stretch
// shrinks, but not below 0.08 s, so "Hi." ends at 1.08 and overlaps its neighbour by 0.03 s. The
// passage's length is the outer limit: 3.4 becomes 3.0.
TEST(AlignedLines, LineEndsLeaveEachWordTimeButStayInThePassage) {
    const struct {
        const char* name;
        std::string text;
        std::vector<Word> words;
        std::vector<bool> heard;
        double length;
        std::vector<Line> lines;
    } rows[] = {
        {"a one-word line of 0.02 s gets 0.12 s", "Hi.", {{"Hi", 1.0, 1.02}}, heardBetween(5, {{1.0, 1.1}}), 5,
         {{"Hi.", 1.0, 1.12}}},
        {"and at least 0.08 s when the next line starts sooner",
         "Hi. Yes indeed.",
         {{"Hi", 1.0, 1.02}, {"Yes", 1.05, 1.6}, {"indeed", 1.7, 2.2}},
         heardBetween(5, {{1.0, 2.2}}),
         5,
         {{"Hi.", 1.0, 1.08}, {"Yes indeed.", 1.05, 2.2}}},
        {"five words ending early are stretched to 0.6 s",
         "a b c d e", {{"a", 0, 0.06}, {"b", 0.06, 0.12}, {"c", 0.12, 0.18}, {"d", 0.18, 0.24}, {"e", 0.24, 0.3}},
         heardBetween(3, {{0, 0.3}}), 3, {{"a b c d e", 0.0, 0.6}}},
        {"the last line never ends after the passage", "one two three",
         {{"one", 0, 0.5}, {"two", 0.6, 1.0}, {"three", 1.1, 3.4}}, heardBetween(3, {{0, 3}}), 3.0,
         {{"one two three", 0.0, 3.0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectLines(AlignedLines::lines(row.text, row.words, row.heard, row.length), row.lines);
    }
}

// The heard span is padded by 0.15 s as in clampTimes, so sound from 1 to 5 gives 0.85 to 5.15. It
// is then divided in proportion to word counts: nine words over 9 s give each line of three words
// 3 s. Without any heard frame the whole passage is divided instead, 4 s into two lines of 2 s.
// Text without a word gives an empty list.
TEST(AlignedLinesTimedByLength, SharesTheHeardSpanByWords) {
    const struct {
        const char* name;
        const char* text;
        std::vector<bool> heard;
        double length;
        std::vector<Line> lines;
    } rows[] = {
        {"1, 1 and 5 words join into one line", "Yes. No. This is a longer sentence.", heardBetween(6, {{1, 5}}), 6,
         {{"Yes. No. This is a longer sentence.", 0.85, 5.15}}},
        {"3, 3 and 3 words give three equal lines", "One two three. Four five six. Seven eight nine.",
         heardBetween(9, {{0, 9}}), 9,
         {{"One two three.", 0, 3}, {"Four five six.", 3, 6}, {"Seven eight nine.", 6, 9}}},
        {"nothing heard: the whole passage", "One two three, four five six", heardBetween(4, {}), 4,
         {{"One two three,", 0, 2}, {"four five six", 2, 4}}},
        {"a leading piece without words is dropped, trailing marks kept", ". One two three!! ", heardBetween(2, {}), 2,
         {{"One two three!!", 0, 2}}},
        {"punctuation only", " … ", heardBetween(2, {{0, 2}}), 2, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectLines(AlignedLines::timedByLength(row.text, row.heard, row.length, row.length), row.lines);
    }
}

} // namespace
} // namespace corvanel
