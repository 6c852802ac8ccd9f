/*
 * Pins the rules for transcript text by example: which script a text holds, how it is converted,
 * normalised, split into tokens, tidied and joined, and when a whole line counts as noise instead
 * of speech. Most tests walk a table of rows and compare what a function returns with a literal.
 * The checks use EXPECT macros, so a failing row is reported and the rows after it still run.
 * String results are compared byte for byte, which means a composed and a decomposed accent count
 * as different answers. Tests keep no state between them, and several limits are fixed by a pair
 * of rows lying on either side.
 */
#include "CorvanelCore/Transcript/TranscriptText.h"

#include <gtest/gtest.h>

#include <thread>

namespace TranscriptText = corvanel::TranscriptText;
using TranscriptText::ChineseScript;

namespace {

// The count is of copies, not characters: repeated("ha", 10) is 20 characters long. A count of
// zero gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(TranscriptTextTest, CodePointClasses) {
    struct Case {
        const char* text;
        // In each row cjk equals han or kana, so a row with either of the first two set needs the
        // third set as well. One matching character is enough, as "hello" followed by a single
        // ideograph shows.
        bool han, kana, cjk;
    } cases[] = {
        {"\ud55c\uad6d\uc5b4", false, false, false}, // Hangul is not CJK here
        {"\u30ab\u30bf\u30ab\u30ca", false, true, true},
        {"\u3072\u3089\u304c\u306a", false, true, true},
        {"\u31f0", false, true, true},               // katakana phonetic extension
        {"hello \u4e2d", true, false, true},
        {"\u3400", true, false, true},
        {"\uf900", true, false, true},               // compatibility ideograph
        {"\U00020000", true, false, true},
        {"\U0002EBEF", true, false, true},
        {"\U0002EBF0", false, false, false},
        {"\u3002\uff0c", false, false, false},       // CJK punctuation is not CJK
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        // The three expectations below carry no message of their own, so this trace is what tells
        // which row failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TranscriptText::containsHan(c.text), c.han);
        EXPECT_EQ(TranscriptText::containsKana(c.text), c.kana);
        EXPECT_EQ(TranscriptText::containsCJK(c.text), c.cjk);
    }
    EXPECT_TRUE(TranscriptText::isWide("\u597d"));
    EXPECT_FALSE(TranscriptText::isWide("a"));
}

TEST(TranscriptTextTest, PreferredChineseScriptIsDecidedByTheFirstChineseLanguage) {
    using Languages = std::vector<std::string>;
    struct Case {
        // Asked ahead of the list: "zh-Hans" here wins over "zh-Hant" there. A value that is not
        // Chinese, such as "en", hands the decision to the list, where "yue-Hant" comes before
        // "zh-Hans" and gives traditional.
        std::optional<std::string> first;
        Languages list;
        // Empty when no language in either place is Chinese. A Chinese tag that names neither
        // script nor region, such as plain "zh", still gives simplified.
        std::optional<ChineseScript> script;
    } cases[] = {
        {std::nullopt, {"en-US", "zh-Hant-TW"}, ChineseScript::traditional},
        {std::nullopt, {"fr", "de"}, std::nullopt},
        {"zh-Hans", {"zh-Hant"}, ChineseScript::simplified},
        {"en", {"yue-Hant", "zh-Hans"}, ChineseScript::traditional},
        {std::nullopt, {"zh-Latn"}, ChineseScript::simplified},
        {std::nullopt, {"", "und", "???", "zh"}, ChineseScript::simplified}, // no language code: passed over
        {std::nullopt, {"zh_TW.UTF-8"}, ChineseScript::traditional},         // Linux names no script
        {std::nullopt, {"zh_CN.UTF-8"}, ChineseScript::simplified},
        {std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The label joins the first choice, or "-", with the last list entry, so the fourth row
        // reads "en zh-Hans". The empty check is needed because back() on an empty vector is
        // undefined, and one row has an empty list.
        SCOPED_TRACE(c.first.value_or("-") + (c.list.empty() ? "" : " " + c.list.back()));
        EXPECT_EQ(TranscriptText::preferredChineseScript(c.first, c.list), c.script);
    }
}

TEST(TranscriptTextTest, ChineseScriptRawValues) {
    // Each listed script must survive the trip to its raw value and back. A script left out of
    // allChineseScripts would not be tested here.
    for (ChineseScript script : TranscriptText::allChineseScripts)
        EXPECT_EQ(TranscriptText::chineseScriptFromRawValue(TranscriptText::rawValue(script)), script);
    EXPECT_EQ(TranscriptText::rawValue(ChineseScript::traditional), "traditional");
    // Parsing is case-sensitive: a capital T gives no script, not a near match.
    EXPECT_EQ(TranscriptText::chineseScriptFromRawValue("Traditional"), std::nullopt);
    // Callers may compare scripts, so the order of the two values is part of the contract.
    EXPECT_LT(ChineseScript::simplified, ChineseScript::traditional);
}

TEST(TranscriptTextTest, ConvertingChangesOnlyChineseText) {
    // Kana anywhere leaves the whole text alone. The Japanese row opens with the same two
    // characters that end the first row, where they do change.
    struct Case {
        const char* text;
        ChineseScript script;
        const char* shown;
    } cases[] = {
        {"\u8fd9\u4e2a\u4f1a\u8bae", ChineseScript::traditional, "\u9019\u500b\u6703\u8b70"},
        {"\u9019\u500b\u6703\u8b70 OK", ChineseScript::simplified, "\u8fd9\u4e2a\u4f1a\u8bae OK"},
        {"\u4f1a\u8bae\u3092\u59cb\u3081\u307e\u3059", ChineseScript::traditional,
         "\u4f1a\u8bae\u3092\u59cb\u3081\u307e\u3059"}, // kanji with kana stays as written
        {"plain text", ChineseScript::traditional, "plain text"},
        {"\ud55c\uad6d\uc5b4", ChineseScript::simplified, "\ud55c\uad6d\uc5b4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptText::converting(c.text, c.script), c.shown) << c.text;
}

TEST(TranscriptTextTest, ComparableFormsAndTokens) {
    // Letter case, spaces and punctuation all vanish, so the words run together.
    EXPECT_EQ(TranscriptText::comparableText("Thank you."), "thankyou");
    // Accents and digits stay, while the dash, the exclamation mark and the emoji are dropped.
    EXPECT_EQ(TranscriptText::comparableText("  \u00c9t\u00e9 \u2014 2024! \U0001F600"), "\u00e9t\u00e92024");
    EXPECT_EQ(TranscriptText::comparableText("Cafe\u0301"), "caf\u00e9"); // one form for both spellings
    EXPECT_EQ(TranscriptText::comparableText("\u4f60\u597d\uff0c\u4e16\u754c\u3002"), "\u4f60\u597d\u4e16\u754c");

    using Tokens = std::vector<std::string>;
    // The two splitters differ on purpose. The word form drops an apostrophe inside a word, strips
    // accents, folds full-width letters to ASCII and keeps a run of CJK whole, even with Latin
    // letters attached. The match form splits at the apostrophe, keeps accents and full-width
    // letters, and makes each CJK character its own token. Both lower-case the text and split
    // "2.5" in two.
    struct Case {
        const char* text;
        Tokens words;
        Tokens match;
    } cases[] = {
        {"Don\u2019t STOP, caf\u00e9!", {"dont", "stop", "cafe"}, {"don", "t", "stop", "caf\u00e9"}},
        {"\u6211\u4eec meet \u5427", {"\u6211\u4eec", "meet", "\u5427"}, {"\u6211", "\u4eec", "meet", "\u5427"}},
        {"it's \uff21\uff22 2.5", {"its", "ab", "2", "5"}, {"it", "s", "\uff41\uff42", "2", "5"}},
        {"\u3053\u308c\u306fOK", {"\u3053\u308c\u306fok"}, {"\u3053", "\u308c", "\u306f", "ok"}},
        {" -- ", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptText::comparableWords(c.text), c.words) << c.text;
        EXPECT_EQ(TranscriptText::matchTokens(c.text), c.match) << c.text;
    }
}

TEST(TranscriptTextTest, StockPhrases) {
    // The whole line has to be the phrase: case, outer spaces and punctuation are ignored, but one
    // extra word, as in "Thank you all", makes it ordinary speech.
    struct Case {
        const char* text;
        bool stock;
    } cases[] = {
        {"  thank YOU!! ", true},
        {"Thank you all", false},
        {"Thanks for watching!", true},
        {"you", true},
        {"Bye-bye.", true},
        {"\u8c22\u8c22\u89c2\u770b\u3002", true},
        {"\u3054\u8996\u8074\u3042\u308a\u304c\u3068\u3046\u3054\u3056\u3044\u307e\u3057\u305f", true},
        // the same Japanese line with its voiced kana decomposed
        {"\u3053\u3099\u8996\u8074\u3042\u308a\u304b\u3099\u3068\u3046\u3053\u3099\u3055\u3099\u3044\u307e\u3057\u305f",
         true},
        {"\uc2dc\uccad\ud574\uc8fc\uc154\uc11c \uac10\uc0ac\ud569\ub2c8\ub2e4", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptText::isCommonHallucination(c.text), c.stock) << c.text;
    EXPECT_EQ(TranscriptText::stockPhrases().size(), 15u);
}

TEST(TranscriptTextTest, TablesHoldTheirEntries) {
    // The sizes pin the tables, so adding or removing an entry means changing the number here too.
    // The first and last entries also pin the order.
    EXPECT_EQ(TranscriptText::acknowledgements().size(), 109u);
    EXPECT_EQ(TranscriptText::acknowledgements().entries().front(), "\u597d");
    EXPECT_EQ(TranscriptText::acknowledgements().entries().back(), "oh ok");
    // Stored without its apostrophe, the same spelling that comparableWords gives when it turns
    // "it's" into "its".
    EXPECT_TRUE(TranscriptText::acknowledgements().contains("thats right"));
    EXPECT_EQ(TranscriptText::requestWords().size(), 44u);
    EXPECT_EQ(TranscriptText::subtitleLabels().size(), 12u);
    EXPECT_EQ(TranscriptText::subtitleLabels().entries().front(), "");
    EXPECT_EQ(TranscriptText::cjkClosers().size(), 14u);
    EXPECT_EQ(TranscriptText::latinClosers().size(), 10u);
    EXPECT_EQ(TranscriptText::fullWidthMarks().size(), 5u);

    // The tables are built once, whichever thread asks first.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { EXPECT_TRUE(TranscriptText::isCommonHallucination("Bye.")); });
    // Destroying a std::thread that is still joinable ends the program, so each one is joined
    // before the vector goes out of scope.
    for (auto& t : threads)
        t.join();
}

TEST(TranscriptTextTest, CollapsingRepeats) {
    // A loop shrinks to two copies when a unit appears at least six times and the run itself spans
    // 20 characters. "ha" ten times is exactly 20 and collapses; "abc" six times is 18 and stays,
    // although the "xy" after it brings the text to 20. Text around the run is kept, and the
    // copies left are spelled as the first ones were.
    struct Case {
        std::string text;
        std::string collapsed;
    } cases[] = {
        {repeated("a", 19), repeated("a", 19)},                          // under 20 characters
        {repeated("ha", 10), "haha"},                                    // the shortest period wins
        {repeated("abcdef", 5), repeated("abcdef", 5)},                  // five copies are not a loop
        {repeated("abcd", 5) + "0123", repeated("abcd", 5) + "0123"},    // even where the period is tried
        {repeated("abc", 6) + "xy", repeated("abc", 6) + "xy"},          // six copies but 18 characters
        {repeated("ab", 10) + "c", "ababc"},
        {"so " + repeated("\u597d", 25) + " ok", "so \u597d\u597d ok"},  // counted in characters
        {repeated("e\u0301", 20), "e\u0301e\u0301"},                     // two code points, one character
        {repeated("e\u0301", 10) + repeated("\u00e9", 10), "e\u0301e\u0301"}, // both spellings of é
        {repeated(" ", 30) + "x", repeated(" ", 30) + "x"},              // whitespace is not a unit
        {"a" + repeated("\u6211\u4eec\u5f00\u4f1a", 7) + "b", "a\u6211\u4eec\u5f00\u4f1a\u6211\u4eec\u5f00\u4f1ab"},
        {repeated("abcdefghijklmnopqrstuvwxyz0123", 6) + "!", repeated("abcdefghijklmnopqrstuvwxyz0123", 2) + "!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptText::collapsingRepetitionLoops(c.text), c.collapsed) << c.text;

    // A long period is tried only where enough text remains: 31 characters repeated is never a unit.
    std::string longLoop = repeated("abcdefghijklmnopqrstuvwxyz01234", 6);
    // At 186 characters and six copies this passes the length and copy limits, so only the unit's
    // size keeps it whole. The last row above, with a unit of 30, does collapse.
    EXPECT_EQ(TranscriptText::collapsingRepetitionLoops(longLoop), longLoop);
}

TEST(TranscriptTextTest, CleaningSpacingAndPunctuation) {
    // A comma, question mark, exclamation mark, colon or semicolon right after a CJK character
    // becomes full-width and swallows the spaces behind it. A full stop stays as it is, and so
    // does a mark after Hangul or Latin. In the doubled comma the second follows a mark, not a
    // character, so it keeps its form and its space.
    struct Case {
        const char* text;
        const char* fullWidth; // fullWidthPunctuation alone
        // Adds whitespace tidying to the punctuation step: ends are trimmed and each inner run,
        // including line breaks and the ideographic space, becomes one space.
        const char* cleaned;
    } cases[] = {
        {"  a\n\n b ", "  a\n\n b ", "a b"},
        {"\u597d, \u4f60\u597d", "\u597d\uff0c\u4f60\u597d", "\u597d\uff0c\u4f60\u597d"},
        {"hello, \u4f60\u597d", "hello, \u4f60\u597d", "hello, \u4f60\u597d"},
        {"\u597d. \u4f60", "\u597d. \u4f60", "\u597d. \u4f60"},
        {"\u771f\u7684?   \u5bf9!", "\u771f\u7684\uff1f\u5bf9\uff01", "\u771f\u7684\uff1f\u5bf9\uff01"},
        {"\u6ce8\u610f:\u4e09\u70b9;\u597d", "\u6ce8\u610f\uff1a\u4e09\u70b9\uff1b\u597d",
         "\u6ce8\u610f\uff1a\u4e09\u70b9\uff1b\u597d"},
        {"\u597d,, \u5417", "\u597d\uff0c, \u5417", "\u597d\uff0c, \u5417"}, // only right after CJK
        {"\u304b\u306a, \u306d", "\u304b\u306a\uff0c\u306d", "\u304b\u306a\uff0c\u306d"},
        {"\uc548\ub155, \ud558\uc138\uc694", "\uc548\ub155, \ud558\uc138\uc694", "\uc548\ub155, \ud558\uc138\uc694"},
        {"a\r\n\tb\u3000c", "a\r\n\tb\u3000c", "a b c"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptText::fullWidthPunctuation(c.text), c.fullWidth) << c.text;
        EXPECT_EQ(TranscriptText::cleaned(c.text), c.cleaned) << c.text;
    }
    // Cleaning collapses loops as well: twelve copies of "no " make 36 characters and shrink to
    // two, and the double space before "end" becomes one.
    EXPECT_EQ(TranscriptText::cleaned(" " + repeated("no ", 12) + " end"), "no no end");
}

TEST(TranscriptTextTest, SubtitleCredits) {
    // A subtitle word alone proves nothing; it needs a continuation that credits someone. English
    // credits must also fall between the two-token and eight-token rows, which both fail, and hold
    // no request word. Full-width Latin letters are read like ordinary ones.
    struct Case {
        const char* text;
        bool credit;
    } cases[] = {
        {"\u5b57\u5e55\u7531\u67d0\u67d0\u63d0\u4f9b", true},             // 字幕由某某提供
        {"\u5b57\u5e55\u7ec4", true},                                     // 字幕组
        {"\u5b57\u5e55\u7ec4\u5728\u5417\uff1f", false},                   // 字幕组在吗？ a conversational word
        {"\u4e2d\u6587\u5b57\u5e55\u7531 ABC \u5236\u4f5c", true},         // 中文字幕由 ABC 制作
        {"\u672c\u96c6\u5b57\u5e55 by \u5c0f\u738b", true},               // 本集字幕 by 小王
        {"\u5b57\u5e55\u5f88\u597d\u770b", false},                        // 字幕很好看: no continuation
        {"\u6211\u9700\u8981\u5b57\u5e55\u7531\u4f60\u505a", false},       // no label at the start
        {"\u8bf7\u4e0d\u541d\u70b9\u8d5e \u8ba2\u9605 \u8f6c\u53d1 \u6253\u8d4f\u652f\u6301\u660e\u955c\u4e0e\u70b9\u70b9\u680f\u76ee",
         true},                                                           // a channel's plea, spaced out
        {"Subtitles by the Amara.org community", true},
        {"\uff33\uff55\uff42\uff54\uff49\uff54\uff4c\uff45\uff53 by the community", true}, // full-width
        {"Subtitles by the community", true},
        {"subtitles by", false},                                          // two tokens
        {"Captions by tomorrow please", false},                           // a request word
        {"Subtitles by the team, we need them", false},
        {"Subtitled by a b c d e f", false},                              // eight tokens
        {"Please add subtitles by Friday", false},
        {"Captioned by Caf\u00e9 Media", true},
        {"", false},
        {"?!\u2026 \u3002", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptText::isKnownHallucination(c.text), c.credit) << c.text;
}

TEST(TranscriptTextTest, SoundDescriptions) {
    // 40 characters is the longest inner text accepted and 41 the first refused, so the two
    // strings hold the limit from both sides.
    std::string inner40 = repeated("x", 40);
    std::string inner41 = repeated("x", 41);
    // One matching pair must enclose the whole line, outer spaces aside. "(a) and (b)" starts and
    // ends with the right marks but has others inside, so it fails. Empty brackets fail too,
    // whereas music notes need nothing between them and may differ from each other. The decomposed
    // row has 40 characters in 120 bytes.
    struct Case {
        std::string text;
        bool cue;
    } cases[] = {
        {"[Music]", true},
        {"\uff08\u7b11\uff09", true},
        {"*applause*", true},
        {"\u266a \u266a", true},
        {"  \u266b\u266a\n", true},
        {"\u3010\u97f3\u697d\u3011", true},
        {"\u266a la la \u266a", true},
        {" [laughs] ", true},
        {"[]", false},
        {"[[x]]", false},
        {"(a) and (b)", false},
        {"[Music", false},
        {"[Music)", false},
        {"Music", false},
        {"", false},
        {"   ", false},
        {"[" + inner40 + "]", true},
        {"[" + inner41 + "]", false},
        {"[" + repeated("\u00e9", 40) + "]", true},            // counted in characters, not bytes
        {"[" + repeated("e\u0301", 40) + "]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptText::isNonSpeechAnnotation(c.text), c.cue) << c.text;
}

TEST(TranscriptTextTest, JoiningLines) {
    // The first line decides in these rows. A question particle gives a question mark, kana the
    // Japanese comma, and other Chinese text the full-width comma, even when it ends in "ok". A
    // line already closed by a CJK mark gets nothing, a Latin line gets a space, and a blank one
    // gets nothing. Trailing spaces are skipped before the last character is judged.
    struct Case {
        const char* text;
        const char* next;
        const char* separator;
    } cases[] = {
        {"\u4f60\u597d", "\u4e16\u754c", "\uff0c"},
        {"Hello.", "World", " "},
        {"\u597d\u3002", "\u662f", ""},
        {"\u3053\u308c\u306f", "\u3067\u3059", "\u3001"},
        {"\u4f1a\u8bae ok", "\u5f00\u59cb", "\uff0c"},
        {"\u4f60\u6765\u5417", "\u6211\u4e0d\u6765", "\uff1f"},
        {"\u4f60\u4f86\u55ce  ", "\u597d", "\uff1f"},
        {"\u597d\u3002 ", "x", ""},
        {"wait\u2026", "\u597d", ""},          // the ellipsis is a CJK closer first
        {"he said \"", "ok", " "},
        {"ok", "\u5f00\u59cb", " "},              // a Latin line before CJK holds no CJK itself
        {"ok", "  ", " "},
        {"   ", "next", ""},
        {"", "next", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptText::separator(c.text, c.next), c.separator) << c.text << " / " << c.next;

    // The mark for a last line, with nothing to follow: Chinese text gets a full stop where a join
    // would give a comma, and a Latin or already closed line gets nothing.
    struct Ending {
        const char* text;
        const char* ending;
    } endings[] = {
        {"\u4f60\u6765\u5417", "\uff1f"},
        {"done", ""},
        {"\u597d ", "\u3002"},
        {"\u597d\u3002", ""},
        {"", ""},
    };
    for (const auto& e : endings)
        EXPECT_EQ(TranscriptText::ending(e.text), e.ending) << e.text;
    // A blank line has no last character to judge, so the answer is false.
    EXPECT_FALSE(TranscriptText::endsWithQuestionParticle("  "));
    EXPECT_TRUE(TranscriptText::endsWithQuestionParticle("\u662f\u55ce\n"));
}

TEST(TranscriptTextTest, IllFormedTextIsHandledLikeAnyOther) {
    // Recognisers and old files can hand over broken UTF-8; every operation must answer, not crash.
    for (std::string text : {std::string("\xff\xfe"), std::string("\u597d\xc3"), std::string("\x80[x]\x80"),
                             std::string("ok\xe4\xbd") + repeated("ha", 12), std::string(1, '\0')}) {
        SCOPED_TRACE(text);
        // Results are dropped from here to the end of the loop; a call passes by returning. The
        // lone NUL input is built with a count because a string made from a plain literal would
        // stop at the NUL and be empty.
        TranscriptText::containsCJK(text);
        TranscriptText::converting(text, ChineseScript::traditional);
        TranscriptText::comparableText(text);
        TranscriptText::comparableWords(text);
        TranscriptText::matchTokens(text);
        // The input with the cut-off three-byte sequence goes on with 24 characters of "ha",
        // enough to bring the loop collapsing into play next to broken bytes.
        TranscriptText::cleaned(text);
        TranscriptText::isCommonHallucination(text);
        TranscriptText::isKnownHallucination(text);
        TranscriptText::isNonSpeechAnnotation(text);
        TranscriptText::separator(text, text);
        TranscriptText::ending(text);
    }
    // A broken byte parts words as punctuation does. The parentheses around the vector are needed
    // because the macro would otherwise split its arguments at the comma inside the braces.
    EXPECT_EQ(TranscriptText::comparableWords("ok\xff" "go"), (std::vector<std::string>{"ok", "go"}));
    // With a stray byte at the end the answer is a plain space, although the line holds a Chinese
    // character.
    EXPECT_EQ(TranscriptText::separator("\u597d\xff", "x"), " ");
}
