/*
 * Follows a search text through SearchQuery: parse splits it into terms, match puts a line in a
 * tier with the ranges to highlight, snippet shortens the line for display, and ftsQuery writes
 * the terms as FTS5 expressions. The larger tests are tables whose rows run through one loop, with
 * the row's text or label in the failure message. Small builders make the expected terms. The
 * tests share no objects; only the one for long texts redirects the file log.
 */
#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

using namespace corvanel;
using Term = SearchQuery::Term;
using Tier = SearchQuery::Tier;

namespace {

// Whole word by default; isPrefix also accepts longer words that begin with the text.
Term word(std::string text, bool isPrefix = false) { return Term{Term::Word{std::move(text), isPrefix}}; }
Term phrase(std::vector<std::string> texts) { return Term{Term::Phrase{std::move(texts)}}; }
// A run keeps its characters twice: all of them in order, and split into groups that can be found
// separately. A stop character may be in the first and absent from the second, as 了 is for 记录了会议.
Term run(std::vector<std::string> characters, std::vector<std::vector<std::string>> groups) {
    return Term{Term::Run{std::move(characters), std::move(groups)}};
}

// The pieces of the line that the ranges cover, so expectations read as text rather than offsets.
std::vector<std::string> covered(const std::string& line, const std::vector<SearchText::Range>& ranges) {
    std::vector<std::string> parts;
    // Ranges are half-open and count bytes, so one Han character spans three.
    for (const auto& range : ranges) parts.push_back(line.substr(range.start, range.end - range.start));
    return parts;
}

// A word becomes a prefix only when it is the last term, has at least three letters and no blank
// follows it: "abc" is one, while "ab" and "notes " are not. Punctuation after it, as in
// "budget!", does not end it. A phrase may close with a different kind of quote mark or run to the
// end of the text. A blank or punctuation mark splits a run in two.
TEST(SearchQueryTest, ParsesWordsPrefixesPhrasesAndRuns) {
    struct Case {
        const char* text;
        std::vector<Term> terms;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {",.!?", {}},
        {"\"\"\u201C\u201D", {}},
        {"meeting notes", {word("meeting"), word("notes", true)}},
        {"meeting notes ", {word("meeting"), word("notes")}},
        {"ab", {word("ab")}},
        {"abc", {word("abc", true)}},
        {"budget!", {word("budget", true)}},
        {"\"Quarterly plan\" budget", {phrase({"quarterly", "plan"}), word("budget", true)}},
        {"\"open quote rest", {phrase({"open", "quote", "rest"})}},
        {"budget \"plan\"", {word("budget"), phrase({"plan"})}},
        {"\u201Cmixed marks\u300D later", {phrase({"mixed", "marks"}), word("later", true)}},
        {"「会议」", {phrase({"会", "议"})}},
        {"会议记录", {run({"会", "议", "记", "录"}, {{"会", "议"}, {"记", "录"}})}},
        {"會議記錄", {run({"会", "议", "记", "录"}, {{"会", "议"}, {"记", "录"}})}},
        {"日本語", {run({"日", "本", "语"}, {{"日", "本"}, {"语"}})}},
        {"日本 語", {run({"日", "本"}, {{"日", "本"}}), run({"语"}, {{"语"}})}},
        {"日本、語", {run({"日", "本"}, {{"日", "本"}}), run({"语"}, {{"语"}})}},
        {"Zoom会议 ok", {word("zoom"), run({"会", "议"}, {{"会", "议"}}), word("ok")}},
        {"记录了会议", {run({"记", "录", "了", "会", "议"}, {{"记", "录"}, {"会", "议"}})}},
        {"ภาษาไทย", {run({"ภ", "า", "ษ", "า", "ไ", "ท", "ย"}, {{"ภ", "า", "ษ", "า"}, {"ไ", "ท", "ย"}})}},
        // Quote marks in typed text end up as phrase boundaries, never inside an expression.
        {"a\" OR b", {word("a"), phrase({"or", "b"})}},
    };
    for (const auto& c : cases) {
        auto query = SearchQuery::parse(c.text);
        // The text is kept as typed, trailing blank included, because that blank decides whether
        // the last word is a prefix.
        EXPECT_EQ(query.text, c.text);
        EXPECT_FALSE(query.findsPartsApart);
        EXPECT_EQ(query.terms, c.terms) << c.text;
    }
}

TEST(SearchQueryTest, SegmentingDropsStopCharactersUnlessNothingIsLeft) {
    using Groups = std::vector<std::vector<std::string>>;
    // The dropped 的 also separates its neighbours: no group reaches across it.
    EXPECT_EQ(SearchQuery::segmentRun({"我", "们", "的", "会", "议"}), (Groups{{"我", "们"}, {"会", "议"}}));
    EXPECT_EQ(SearchQuery::segmentRun({"的", "了"}), (Groups{{"的"}, {"了"}}));
    EXPECT_EQ(SearchQuery::segmentRun({"会"}), (Groups{{"会"}}));
    // An empty run gives one empty group, not an empty list.
    EXPECT_EQ(SearchQuery::segmentRun({}), (Groups{{}}));
    // Pins the size of the set, so adding or removing a stop character means changing this number
    // too.
    EXPECT_EQ(SearchQuery::stopCharacters().size(), 41u);
}

// A line gets the best tier that fits. Exact needs every term, in any order; words accepts a run's
// groups apart from each other; near accepts its single characters close together. In 会后记得议一下录音
// six tokens lie between 会 and 录, which is just allowed for four characters; in 会很多很多很多很多议记录 there
// are ten, so nothing is found. Ranges come in the order of the line, not of the query.
TEST(SearchQueryTest, MatchesLinesByTier) {
    struct Case {
        const char* query;
        const char* line;
        bool partsApart;
        std::optional<Tier> tier;
        std::vector<std::string> ranges;
    } cases[] = {
        {"plan", "Planning meeting", false, Tier::exact, {"Planning"}},
        {"plan ", "Planning meeting", false, std::nullopt, {}},
        {"plan", "plan, plans and planning", false, Tier::exact, {"plan", "plans", "planning"}},
        {"alpha beta", "only alpha here", false, std::nullopt, {}},
        {"alpha beta", "only alpha here", true, Tier::apart, {"alpha"}},
        {"alpha beta ", "beta then alpha", false, Tier::exact, {"beta", "alpha"}},
        {"cafe ", "CAFÉ ＣＡＦＥ", false, Tier::exact, {"CAFÉ", "ＣＡＦＥ"}},
        {"\"quarterly plan\"", "the quarterly plan", false, Tier::exact, {"quarterly plan"}},
        {"\"quarterly plan\"", "the plan, quarterly", false, std::nullopt, {}},
        {"会议记录", "会议记录已经发了", false, Tier::exact, {"会议记录"}},
        {"会议记录", "東京の會議記錄", false, Tier::exact, {"會議記錄"}},
        {"会议记录", "记录一下今天的会议", false, Tier::words, {"记录", "会议"}},
        {"会议记录", "会后记得议一下录音", false, Tier::near, {"会", "记", "议", "录"}},
        {"会议记录", "会很多很多很多很多议记录", false, std::nullopt, {}},
        // Runs of one or two characters match only exactly.
        {"会议", "议会", false, std::nullopt, {}},
        {"会议", "会议", false, Tier::exact, {"会议"}},
        // Punctuation between characters breaks a phrase, a blank does not.
        {"你好世界", "你好 世界", false, Tier::exact, {"你好 世界"}},
        {"你好世界", "你好，世界", false, Tier::words, {"你好", "世界"}},
        {"\"你好 世界\"", "你好，世界", false, std::nullopt, {}},
        // Touching ranges merge.
        {"日本 語", "日本語", false, Tier::exact, {"日本語"}},
        {"zoom 会议", "Zoom会议ไทย", false, Tier::exact, {"Zoom会议"}},
        {"!!!", "anything", false, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto query = SearchQuery::parse(c.query);
        // Set after parsing, since parse leaves it off. With it on, a line holding only some of
        // the terms is found in the apart tier.
        query.findsPartsApart = c.partsApart;
        auto match = query.match(c.line);
        // An assertion that stops the test, because both optionals are dereferenced below.
        ASSERT_EQ(match.has_value(), c.tier.has_value()) << c.query << " / " << c.line;
        if (!match) continue;
        EXPECT_EQ(match->tier, *c.tier) << c.query << " / " << c.line;
        EXPECT_EQ(covered(c.line, match->ranges), c.ranges) << c.query << " / " << c.line;
    }
    // A word term never matches a character token, even one with the same text.
    EXPECT_FALSE(SearchQuery::matchTerm(SearchText::tokens("日本"), word("日")));
    EXPECT_FALSE(SearchQuery::matchTerm(SearchText::tokens("日本"), word("日", true)));
}

TEST(SearchQueryTest, NearNeedsEveryUnitWithinTheGap) {
    const std::string line = "a x x x x x b y a b";
    auto tokens = SearchText::tokens(line);
    // Two units allow 4 tokens between them: the first pair is too far apart, and of the two close pairs
    // the earlier one is kept.
    auto ranges = SearchQuery::nearMatch({"a", "b"}, tokens);
    ASSERT_TRUE(ranges);
    EXPECT_EQ(covered(line, *ranges), (std::vector<std::string>{"b", "a"}));
    // Byte 12 is the first b. The pair at bytes 16 and 18 is closer, but nearness does not
    // outweigh coming first, and the units may stand in either order.
    EXPECT_EQ(ranges->front().start, 12u);
    // One missing unit is enough to fail, however close the others are.
    EXPECT_FALSE(SearchQuery::nearMatch({"a", "b", "c"}, tokens));
    // The bound from both sides: five tokens between the units are too many, four are allowed.
    EXPECT_FALSE(SearchQuery::nearMatch({"a", "b"}, SearchText::tokens("a 1 2 3 4 5 b")));
    EXPECT_TRUE(SearchQuery::nearMatch({"a", "b"}, SearchText::tokens("a 1 2 3 4 b")));
    // 的 is among the characters of both runs, but only the second has it in a group, and only
    // there does it become a unit. The repeated 会 counts once.
    EXPECT_EQ(SearchQuery::nearUnits(Term::Run{{"会", "的", "会", "议"}, {{"会"}, {"会", "议"}}}),
              (std::vector<std::string>{"会", "议"}));
    EXPECT_EQ(SearchQuery::nearUnits(Term::Run{{"会", "的", "会"}, {{"会", "的", "会"}}}),
              (std::vector<std::string>{"会", "的"}));
}

TEST(SearchQueryTest, MergesRangesAndHighlightsFoundTerms) {
    using R = SearchText::Range;
    // The input is unsorted on purpose. 0-3 and 3-4 touch and join, 5-8 and 7-10 overlap and join,
    // while 4 and 5 leave a gap that keeps the results apart.
    EXPECT_EQ(SearchQuery::mergeRanges({R{5, 8}, R{0, 3}, R{3, 4}, R{7, 10}, R{12, 13}}),
              (std::vector<R>{R{0, 4}, R{5, 10}, R{12, 13}}));
    EXPECT_EQ(SearchQuery::mergeRanges({}), std::vector<R>{});

    // Highlights show the terms that were found even when the line does not match as a whole.
    auto query = SearchQuery::parse("alpha beta gamma ");
    // beta is missing, so match would find nothing here, yet the two terms that are present are
    // still marked.
    EXPECT_EQ(covered("gamma, alpha!", query.highlightRanges("gamma, alpha!")),
              (std::vector<std::string>{"gamma", "alpha"}));
    EXPECT_TRUE(query.highlightRanges("nothing").empty());
}

// Without a match the snippet is the first 120 characters. With one it reaches from at most 32
// characters before the match to at most 90 after its end, and an ellipsis marks each side that
// was cut.
TEST(SearchQueryTest, SnippetsCutAroundTheFirstMatch) {
    const std::string letters = "abcdefghij";
    std::string line200;
    for (int i = 0; i < 20; ++i) line200 += letters;
    const std::string line120 = line200.substr(0, 120);
    const std::string longWords = "one two three four five six seven eight nine ten eleven twelve target "
                                  "and after that many more words follow until the line runs well past ninety "
                                  "characters of text";
    // 50 characters before the match and 100 after it exceed both limits, so both ends are cut.
    std::string han;
    for (int i = 0; i < 50; ++i) han += "很";
    han += "会议";
    for (int i = 0; i < 100; ++i) han += "好";

    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };

    struct Case {
        const char* name;
        std::string query;
        std::string line;
        std::string snippet;
    } cases[] = {
        {"no match, long line", "zzz", line200, line200.substr(0, 120) + "\u2026"},
        {"no match, 120 characters", "zzz", line120, line120},
        {"no match, 121 characters", "zzz", line200.substr(0, 121), line120 + "\u2026"},
        {"no terms", "!!", line200, line200.substr(0, 120) + "\u2026"},
        {"whitespace collapses", "zzz", "  a \n\t b  ", "a b"},
        {"match near the start", "nine ", "one two three four nine", "one two three four nine"},
        // 32 characters before "target" falls inside "four"; the cut moves to the next word start.
        {"match far in, cut moves to a word start",
         "target ",
         longWords,
         "\u2026eight nine ten eleven twelve target and after that many more words follow until the line runs "
         "well past ninety characters of \u2026"},
        // In a character-wise script the cut stays where it falls.
        {"match in Han", "会议", han, "\u2026" + repeat("很", 32) + "会议" + repeat("好", 90) + "\u2026"},
        {"line ends before the limit", "target ", "x target y", "x target y"},
    };
    // In the long line, "eight" to "twelve" with their blanks make 29 characters, so 32 back lands
    // inside "seven" and the snippet starts at "eight". The far end is not adjusted: its 90
    // characters finish with the blank after "of".
    for (const auto& c : cases) EXPECT_EQ(SearchQuery::parse(c.query).snippet(c.line), c.snippet) << c.name;
}

TEST(SearchQueryTest, SnippetCountsUserPerceivedCharacters) {
    // Each "é" is two code points and three bytes, yet one character of the 32, 90 and 120 limits.
    const std::string accent = "e\u0301";
    std::string spaced;
    for (int i = 0; i < 20; ++i) spaced += accent + " ";
    std::string expected = "\u2026";
    // 40 characters stand before the match. The last 32 are 16 pairs of letter and blank, and the
    // cut already falls on a word start. Counting bytes, at four to a pair, would keep only 8
    // pairs.
    for (int i = 0; i < 16; ++i) expected += accent + " ";
    EXPECT_EQ(SearchQuery::parse("target ").snippet(spaced + "target"), expected + "target");

    std::string word;
    for (int i = 0; i < 40; ++i) word += accent;
    // The cut falls inside a word and the only blank before the match is the one right before it.
    EXPECT_EQ(SearchQuery::parse("target ").snippet(word + " target"), "\u2026target");

    std::string unmatched, first120;
    for (int i = 0; i < 130; ++i) unmatched += accent;
    for (int i = 0; i < 120; ++i) first120 += accent;
    // The cut falls between whole characters, after 360 bytes, and never parts a letter from its
    // accent.
    EXPECT_EQ(SearchQuery::parse("zzz").snippet(unmatched), first120 + "\u2026");
}

// Every token is written in double quotes, so typed words such as OR and NEAR are searched for and
// do not act as FTS5 operators. The words and near tiers have an expression only if the query
// holds a run longer than two characters; the other terms are then repeated unchanged in it.
TEST(SearchQueryTest, WritesFtsExpressionsPerTier) {
    struct Case {
        const char* query;
        std::optional<std::string> exact, words, near;
    } cases[] = {
        {"meeting notes", "\"meeting\" AND \"notes\"*", std::nullopt, std::nullopt},
        {"\"quarterly plan\" ab", "\"quarterly plan\" AND \"ab\"", std::nullopt, std::nullopt},
        {"会议记录", "\"会 议 记 录\"", "(\"会 议\" AND \"记 录\")", "NEAR(\"会\" \"议\" \"记\" \"录\", 6)"},
        {"会议", "\"会 议\"", std::nullopt, std::nullopt},
        {"budget 会议记录",
         "\"budget\" AND \"会 议 记 录\"",
         "\"budget\" AND (\"会 议\" AND \"记 录\")",
         "\"budget\" AND NEAR(\"会\" \"议\" \"记\" \"录\", 6)"},
        {"a\" OR b", "\"a\" AND \"or b\"", std::nullopt, std::nullopt},
        {"NEAR(x, 1) OR y*", "\"near\" AND \"x\" AND \"1\" AND \"or\" AND \"y\"", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto query = SearchQuery::parse(c.query);
        EXPECT_EQ(query.ftsQuery(Tier::exact), c.exact) << c.query;
        EXPECT_EQ(query.ftsQuery(Tier::words), c.words) << c.query;
        EXPECT_EQ(query.ftsQuery(Tier::near), c.near) << c.query;
        // The apart tier has no single expression; ftsTerms supplies one for each term.
        EXPECT_EQ(query.ftsQuery(Tier::apart), std::nullopt) << c.query;
    }
    // Tokens are written as given: 語 stays 語 here, whereas parse has already turned it into 语.
    EXPECT_EQ(SearchQuery::quotedTokens({"日", "本", "語"}), "\"日 本 語\"");
    // A quote mark inside a token is doubled, as FTS5 strings require; otherwise it would end the
    // string early.
    EXPECT_EQ(SearchQuery::quotedTokens({"a\"b"}), "\"a\"\"b\"");
    // A single term has no parts to find apart, so there is no list.
    EXPECT_EQ(SearchQuery::parse("alpha").ftsTerms(), std::nullopt);
    EXPECT_EQ(SearchQuery::parse("alpha 会议记录").ftsTerms(),
              (std::vector<std::string>{"\"alpha\"", "\"会 议 记 录\""}));
}

TEST(SearchQueryTest, TiersOrderAndRawValues) {
    // The order matters: a smaller tier is a better match.
    EXPECT_LT(Tier::exact, Tier::words);
    EXPECT_LT(Tier::near, Tier::apart);
    // Raw values run from 0 to 3 without a gap; a number outside them gives no tier.
    for (int raw = 0; raw < 4; ++raw) EXPECT_EQ(static_cast<int>(*SearchQuery::tier(raw)), raw);
    EXPECT_EQ(SearchQuery::tier(4), std::nullopt);
    EXPECT_EQ(SearchQuery::tier(-1), std::nullopt);
}

// A mention starts at a sign that opens the text or follows a blank, and runs to the end without a
// blank. Only the last sign counts: in "a @b c@d" it stands inside a word, so the earlier @b is
// not taken instead. A lone sign is a mention with an empty word.
TEST(SearchQueryTest, FindsTheMentionBeingTyped) {
    struct Case {
        const char* text;
        std::optional<std::string> word;
        std::size_t signAt;
        const char* without;
    } cases[] = {
        {"budget @an", "an", 7, "budget"},
        {"budget @", "", 7, "budget"},
        {"@an", "an", 0, ""},
        {"\uFF20an", "an", 0, ""},
        {"a @b @c", "c", 5, "a @b"},
        {"budget@an", std::nullopt, 0, "budget@an"},
        {"@an bo", std::nullopt, 0, "@an bo"},
        {"a @b c@d", std::nullopt, 0, "a @b c@d"},
        {"  no mention \n", std::nullopt, 0, "no mention"},
        {"", std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        auto mention = SearchQuery::trailingWord(c.text);
        ASSERT_EQ(mention.has_value(), c.word.has_value()) << c.text;
        if (mention) {
            EXPECT_EQ(mention->word, *c.word) << c.text;
            // The range is in bytes and includes the sign: "budget @an" gives 7 to 10, and the
            // full-width sign alone takes three.
            EXPECT_EQ(mention->range, (SearchText::Range{c.signAt, std::string(c.text).size()})) << c.text;
        }
        // Outer blanks are trimmed even when there is no mention to remove.
        EXPECT_EQ(SearchQuery::withoutTrailingWord(c.text), c.without) << c.text;
    }
}

// A search text longer than a person types (40,000 characters pasted into the field) is cut to its first
// thousand, with a log line that tells it without its words; what is kept is searched as typed.
TEST(SearchQueryTest, ALongTextIsCutToWhatAPersonTypes) {
    test::TemporaryFolder folder;
    // Must come before the first parse, or the log lines would go elsewhere.
    test::LogCapture log{folder.path()};
    std::string hans;
    const char* characters[] = {"会", "议", "预", "算", "讨", "论"};
    for (std::size_t i = 0; i < 40000; ++i) hans += characters[i % 6];
    struct Row {
        const char* label;
        std::string text;
        std::string kept;
    };
    // The limit counts characters: 1000 Han characters are 3000 bytes. 998 blanks leave room for
    // two letters of "budget", and 995 blanks with "notes" make exactly 1000, which stays whole.
    const Row rows[] = {
        {"40,000 Han characters", hans, hans.substr(0, 3000)},
        {"a word cut at the limit", std::string(998, ' ') + "budget", std::string(998, ' ') + "bu"},
        {"exactly the limit", std::string(995, ' ') + "notes", std::string(995, ' ') + "notes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto query = SearchQuery::parse(row.text);
        EXPECT_EQ(query.text, row.kept);
        // Nothing of the removed part may linger in the terms: the cut query equals one parsed
        // from the kept text alone.
        EXPECT_EQ(query, SearchQuery::parse(row.kept));
    }
    EXPECT_TRUE(log.contains("search: a search text of 40000 characters is cut to its first 1000"));
    EXPECT_TRUE(log.contains("search: a search text of 1004 characters is cut to its first 1000"));
    // Texts of exactly 1000 characters, the kept ones parsed again included, write no line.
    EXPECT_FALSE(log.contains("of 1000 characters"));
}

TEST(SearchQueryTest, NormalizedTextAndEquality) {
    // Case, accents, apostrophes and extra blanks disappear, so differently typed forms of a name
    // compare equal.
    EXPECT_EQ(SearchQuery::normalizedText("  Zoë   O'Brien "), "zoe obrien");
    EXPECT_EQ(SearchQuery::normalizedText("ZOE O\u2019BRIEN"), "zoe obrien");
    EXPECT_EQ(SearchQuery::normalizedText("陳大文"), "陈 大 文");
    EXPECT_EQ(SearchQuery::normalizedText("---"), "");

    auto a = SearchQuery::parse("会议 notes");
    auto b = SearchQuery::parse("会议 notes");
    auto apart = a;
    apart.findsPartsApart = true;
    EXPECT_EQ(a, b);
    EXPECT_NE(a, apart);
    // The trailing blank changes both the text and the last term, which is no longer a prefix.
    EXPECT_NE(a, SearchQuery::parse("会议 notes "));
    std::unordered_set<SearchQuery> set{a, b, apart};
    // a and b fall together while apart stays separate, so the hash has to agree with equality.
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
