/*
 * Checks how text is cut into search tokens: words for scripts such as Latin and Hangul, single
 * characters for Han, kana and Thai letters, each with a folded text, a position and a byte range
 * in the input. Positions matter beyond counting, because indexedText() turns the tokens back into
 * a string and writes a filler for each position that was skipped. Further tests compare the ASCII
 * path with the general one and run the folding from several threads.
 */
#include "CorvanelCore/Search/SearchText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace corvanel;
using Kind = SearchText::Token::Kind;

namespace {

// Mirrors a token, but holds the covered bytes instead of offsets, so that rows can be read and
// compared as text.
struct Expected {
    std::string text;
    Kind kind;
    std::int64_t position;
    // The part of the input the token covers.
    std::string covered;

    bool operator==(const Expected&) const = default;
};

// Lets GoogleTest print a failing row in readable form; it is found by lookup because it sits in
// the same namespace as Expected.
std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << "{" << e.text << (e.kind == Kind::word ? " word " : " char ") << e.position << " '" << e.covered
               << "'}";
}

// Cuts each range out of the input as start up to, not including, end. A wrong offset thus shows
// up as wrong covered text.
std::vector<Expected> describe(const std::string& input) {
    std::vector<Expected> out;
    for (const auto& token : SearchText::tokens(input)) {
        out.push_back({token.text, token.kind, token.position,
                       input.substr(token.range.start, token.range.end - token.range.start)});
    }
    return out;
}

constexpr Kind W = Kind::word;
constexpr Kind C = Kind::character;

// Punctuation between two character tokens leaves one position free: in "你好，世界" the tokens sit at
// 0, 1, 3 and 4. A blank leaves none, and neither does punctuation next to a word, so "日.abc.語"
// runs 0, 1, 2.
TEST(SearchTextTest, TokenizesWordsCharactersAndPositions) {
    struct Case {
        const char* name;
        // The ill-formed row splits its literal before "cd" because a hex escape swallows every
        // hex digit that follows it.
        std::string input;
        std::vector<Expected> tokens;
    } cases[] = {
        {"empty", "", {}},
        {"only blanks and punctuation", " \t,.!? \u2014 \n", {}},
        {"apostrophe inside a word", "Don't stop", {{"dont", W, 0, "Don't"}, {"stop", W, 1, "stop"}}},
        {"curly apostrophe", "don\u2019t", {{"dont", W, 0, "don\u2019t"}}},
        {"apostrophes at word edges",
         "rock 'n' roll",
         {{"rock", W, 0, "rock"}, {"n", W, 1, "n"}, {"roll", W, 2, "roll"}}},
        {"letter after apostrophe joins", "90's", {{"90s", W, 0, "90's"}}},
        {"digit after apostrophe splits", "a'1", {{"a", W, 0, "a"}, {"1", W, 1, "1"}}},
        {"case, accents and width fold", "Café ＣＡＦＥ", {{"cafe", W, 0, "Café"}, {"cafe", W, 1, "ＣＡＦＥ"}}},
        {"decomposed accent folds", "Cafe\u0301!", {{"cafe", W, 0, "Cafe\u0301"}}},
        {"word then Han", "abc日本", {{"abc", W, 0, "abc"}, {"日", C, 1, "日"}, {"本", C, 2, "本"}}},
        {"punctuation between Han skips a position",
         "你好，世界",
         {{"你", C, 0, "你"}, {"好", C, 1, "好"}, {"世", C, 3, "世"}, {"界", C, 4, "界"}}},
        {"a blank between Han skips nothing",
         "你好 世界",
         {{"你", C, 0, "你"}, {"好", C, 1, "好"}, {"世", C, 2, "世"}, {"界", C, 3, "界"}}},
        {"words never get a gap", "hello, world", {{"hello", W, 0, "hello"}, {"world", W, 1, "world"}}},
        {"a word between Han clears the gap",
         "日.abc.語",
         {{"日", C, 0, "日"}, {"abc", W, 1, "abc"}, {"语", C, 2, "語"}}},
        {"traditional Han folds to simplified", "東京", {{"东", C, 0, "東"}, {"京", C, 1, "京"}}},
        {"Thai digits form a word", "๑๒๓", {{"๑๒๓", W, 0, "๑๒๓"}}},
        {"Thai letters are characters", "ไทย", {{"ไ", C, 0, "ไ"}, {"ท", C, 1, "ท"}, {"ย", C, 2, "ย"}}},
        {"Hangul forms words", "안녕 세계", {{"안녕", W, 0, "안녕"}, {"세계", W, 1, "세계"}}},
        {"half-width kana widen", "ｶﾀ", {{"カ", C, 0, "ｶ"}, {"タ", C, 1, "ﾀ"}}},
        {"mixed Latin, CJK and Thai",
         "Zoom会议ไทย ok",
         {{"zoom", W, 0, "Zoom"},
          {"会", C, 1, "会"},
          {"议", C, 2, "议"},
          {"ไ", C, 3, "ไ"},
          {"ท", C, 4, "ท"},
          {"ย", C, 5, "ย"},
          {"ok", W, 6, "ok"}}},
        {"symbols are separators", "a+b=c", {{"a", W, 0, "a"}, {"b", W, 1, "b"}, {"c", W, 2, "c"}}},
        // A typed filler is a separator like any private-use character, so it never becomes a token.
        {"typed filler", "日\uE000本", {{"日", C, 0, "日"}, {"本", C, 2, "本"}}},
        {"ill-formed bytes separate", "ab\xFF\xFE" "cd日\x80", {{"ab", W, 0, "ab"}, {"cd", W, 1, "cd"}, {"日", C, 2, "日"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.input), c.tokens) << c.name;
}

// ASCII text takes a shorter way than the rest; an em dash after a blank adds no token and no gap but
// sends the same text down the general way, and both must give the same tokens.
TEST(SearchTextTest, AsciiTextTokenizesAsTheGeneralPathDoes) {
    // The suffix comes last, so the byte ranges of the real tokens do not shift and whole tokens
    // can be compared.
    auto general = [](const std::string& text) { return SearchText::tokens(text + " \u2014"); };
    std::vector<std::string> texts = {
        "", "a", "Don't STOP", "'tis", "rock 'n' roll", "a''b", "a'", "a'1", "90's", "x'Y'z", "end.'",
        "line\r\nnext", "tab\tsep\x01ctl\x7f", "snake_case-and+more", "ABC123def", " \n ",
    };
    // Fixed seed, and plain remainders instead of a standard distribution, so the same 300 texts
    // of 0 to 11 characters come up on every platform.
    std::mt19937 random(7);
    const std::string alphabet = "aZ09' \r\n.,_\t\x01";
    for (int i = 0; i < 300; ++i) {
        std::string text;
        for (int k = static_cast<int>(random() % 12); k > 0; --k) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const std::string& text : texts) EXPECT_EQ(SearchText::tokens(text), general(text)) << text;
}

TEST(SearchTextTest, RangesAreByteOffsetsOnCharacterBoundaries) {
    // "é" takes bytes 0 and 1 and the blank byte 2; each Han character then takes three bytes.
    auto tokens = SearchText::tokens("é 日本");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].range, (SearchText::Range{0, 2}));
    EXPECT_EQ(tokens[1].range, (SearchText::Range{3, 6}));
    EXPECT_EQ(tokens[2].range, (SearchText::Range{6, 9}));
}

TEST(SearchTextTest, IndexedTextFillsSkippedPositions) {
    EXPECT_EQ(SearchText::indexedText(SearchText::tokens("你好，世界")), "你 好 \uE000 世 界");
    EXPECT_EQ(SearchText::indexedText(SearchText::tokens("你好 世界")), "你 好 世 界");
    EXPECT_EQ(SearchText::indexedText(SearchText::tokens("Hello, World!")), "hello world");
    EXPECT_EQ(SearchText::indexedText({}), "");
    // Positions 0 and 3 leave 1 and 2 free, hence two fillers. The empty ranges do not matter
    // here.
    std::vector<SearchText::Token> gapped{{"a", {}, Kind::word, 0}, {"b", {}, Kind::word, 3}};
    EXPECT_EQ(SearchText::indexedText(gapped), "a \uE000 \uE000 b");
}

// The two questions are independent: "a" and "한" are alphabetic but belong to words, while the
// Thai digit is neither, although digits do form words. Folding a character that is already
// simplified leaves it as it is.
TEST(SearchTextTest, CharacterClassesAndHanFolding) {
    struct Case {
        const char* character;
        bool characterToken;
        bool alphabetic;
    } cases[] = {
        {"日", true, true},   {"ก", true, true},    {"ア", true, true},  {"a", false, true},
        {"๑", false, false}, {"。", false, false}, {"!", false, false}, {"한", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SearchText::isCharacterToken(c.character), c.characterToken) << c.character;
        EXPECT_EQ(SearchText::hasAlphabeticScalar(c.character), c.alphabetic) << c.character;
    }
    EXPECT_EQ(SearchText::foldHan("會"), "会");
    EXPECT_EQ(SearchText::foldHan("会"), "会");
    EXPECT_EQ(SearchText::foldHan("ｶ"), "カ");
}

TEST(SearchTextTest, HanFoldingIsSafeFromManyThreads) {
    const std::string text = "會議記錄 東京 體驗 臺灣 學習 開發";
    // Sized before the threads start, so the references they hold stay valid, and each thread
    // writes to its own element.
    std::vector<std::vector<SearchText::Token>> results(4);
    {
        // The jthreads join when this inner block ends; reading the results before that would be a
        // data race.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&result, &text] {
                for (int i = 0; i < 20; ++i) result = SearchText::tokens(text);
            });
        }
    }
    // Computed after the threads, so that within this test the first foldings happen concurrently.
    const auto expected = SearchText::tokens(text);
    // Four characters and five pairs make 14; without this check, equally empty results would
    // pass.
    EXPECT_EQ(expected.size(), 14u);
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

} // namespace
