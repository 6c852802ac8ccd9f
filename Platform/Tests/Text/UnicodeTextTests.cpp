#include "Platform/Text/LanguageIdentifier.h"
#include "Platform/Text/ScriptTransliteration.h"
#include "Platform/Text/UnicodeText.h"
#include "Platform/Text/WordBreaks.h"

#include <gtest/gtest.h>

#include <thread>

using corvanel::platform::LanguageIdentifier;
using corvanel::platform::ScriptTransliteration;
using corvanel::platform::UnicodeText;
using corvanel::platform::WordBreaks;

TEST(UnicodeTextTest, CharactersAreGraphemeClusters) {
    struct Case {
        const char* text;
        std::vector<std::string> characters;
    } cases[] = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"a\r\nb", {"a", "\r\n", "b"}},
        {"cafe\u0301", {"c", "a", "f", "e\u0301"}},
        {"\U0001F469\u200D\U0001F4BB!", {"\U0001F469\u200D\U0001F4BB", "!"}}, // a ZWJ sequence is one
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
        {"\u1100\u1161\u11A8", {"\u1100\u1161\u11A8"}}, // conjoining jamo of one syllable
        {"\u0e01\u0e33", {"\u0e01\u0e33"}},              // Thai sara am extends its consonant
        {"a\xffz", {"a", "\xff", "z"}},                  // ill-formed bytes are kept, one character each
        // Texts of characters that stand alone, and the same with something that joins or splits them.
        {"\u6211\u4eec\uff0c\u4e0b\u5468\u3002", {"\u6211", "\u4eec", "\uff0c", "\u4e0b", "\u5468", "\u3002"}},
        {"\u4e2d\u0301\u6587", {"\u4e2d\u0301", "\u6587"}},
        {"\u4e2d\r\n\u6587", {"\u4e2d", "\r\n", "\u6587"}},
        {"\u845b\U000E0100\u6587", {"\u845b\U000E0100", "\u6587"}}, // an ideographic variation
        {"\U0001F600\U0001F600", {"\U0001F600", "\U0001F600"}},
        {"\u4e2d\xff\u6587", {"\u4e2d", "\xff", "\u6587"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnicodeText::graphemes(c.text), c.characters) << c.text;
        EXPECT_EQ(UnicodeText::graphemeCount(c.text), c.characters.size()) << c.text;
    }
    EXPECT_EQ(UnicodeText::graphemeBoundaries("e\u0301x"), (std::vector<std::size_t>{0, 3, 4}));
}

TEST(UnicodeTextTest, PropertiesOfASCII) {
    struct Case {
        char32_t c;
        bool whiteSpace, alphabetic, numeric, punctuation, symbol;
    } cases[] = {
        {U' ', true, false, false, false, false},  {U'\t', true, false, false, false, false},
        {U'\n', true, false, false, false, false}, {U'\x0b', true, false, false, false, false},
        {U'\x1c', false, false, false, false, false}, {U'\x01', false, false, false, false, false},
        {U'a', false, true, false, false, false},  {U'Z', false, true, false, false, false},
        {U'5', false, false, true, false, false},  {U'!', false, false, false, true, false},
        {U'_', false, false, false, true, false},  {U'-', false, false, false, true, false},
        {U'$', false, false, false, false, true},  {U'^', false, false, false, false, true},
        {U'`', false, false, false, false, true},  {U'+', false, false, false, false, true},
        {U'\x7f', false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnicodeText::isWhiteSpace(c.c), c.whiteSpace) << static_cast<int>(c.c);
        EXPECT_EQ(UnicodeText::isAlphabetic(c.c), c.alphabetic) << static_cast<int>(c.c);
        EXPECT_EQ(UnicodeText::isNumeric(c.c), c.numeric) << static_cast<int>(c.c);
        EXPECT_EQ(UnicodeText::isPunctuation(c.c), c.punctuation) << static_cast<int>(c.c);
        EXPECT_EQ(UnicodeText::isSymbol(c.c), c.symbol) << static_cast<int>(c.c);
        EXPECT_FALSE(UnicodeText::isMark(c.c)) << static_cast<int>(c.c);
    }
    EXPECT_TRUE(UnicodeText::isWhiteSpace(0x3000));
    EXPECT_TRUE(UnicodeText::isPunctuation(0x3002));
    EXPECT_TRUE(UnicodeText::isMark(0x0301));
}

TEST(UnicodeTextTest, CodePointsRoundTripAndReplaceIllFormedInput) {
    EXPECT_EQ(UnicodeText::codePoints("a\u00e9\U00020000"), (std::u32string{U'a', 0xE9, 0x20000}));
    EXPECT_EQ(UnicodeText::codePoints("a\xc3"), (std::u32string{U'a', 0xFFFD}));
    EXPECT_EQ(UnicodeText::utf8(std::u32string{U'a', 0xE9, 0x20000}), "a\u00e9\U00020000");
    EXPECT_EQ(UnicodeText::utf8(std::u32string{0xD800, 0x110000}), "\ufffd\ufffd");
    EXPECT_EQ(UnicodeText::firstCodePoint("\u4e2dx"), U'\u4e2d');
    EXPECT_EQ(UnicodeText::firstCodePoint(""), U'\0');
}

TEST(UnicodeTextTest, CaseMappingIgnoresTheLocale) {
    struct Case {
        const char* text;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"Hello WORLD", "hello world", "HELLO WORLD"},
        {"ISTANBUL", "istanbul", "ISTANBUL"},
        {"\u00c9T\u00c9", "\u00e9t\u00e9", "\u00c9T\u00c9"},
        {"Stra\u00dfe", "stra\u00dfe", "STRASSE"},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", "\u039f\u0394\u039f\u03a3"}, // final sigma
        {"\u4e2d\u6587", "\u4e2d\u6587", "\u4e2d\u6587"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnicodeText::lowercased(c.text), c.lower) << c.text;
        EXPECT_EQ(UnicodeText::uppercased(c.text), c.upper) << c.text;
    }
}

TEST(UnicodeTextTest, FoldingRemovesCaseDiacriticsAndWidth) {
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Don't STOP", "don't stop"},
        {"Caf\u00e9", "cafe"},
        {"Cafe\u0301", "cafe"},
        {"\u00c5ngstr\u00f6m", "angstrom"},
        {"Stra\u00dfe", "strasse"},
        {"\u0130stanbul", "istanbul"},
        {"\u1f08\u03b8\u03ae\u03bd\u03b1", "\u03b1\u03b8\u03b7\u03bd\u03b1"}, // Greek loses breathing and accent
        {"\u0419", "\u0438"},                                                 // Cyrillic short i
        {"\uff21\uff22\uff43\uff11", "abc1"},                                 // full-width Latin and digits
        {"\uff76\uff9e", "\u30ac"},                                           // half-width katakana with its voicing mark
        {"\u304c", "\u304c"},                                                 // Japanese voicing is not a diacritic
        {"\u0e01\u0e34", "\u0e01\u0e34"},                                     // nor is a Thai vowel sign
        {"\u3000x", " x"},                                                    // ideographic space
        {"\u4e2d\u6587", "\u4e2d\u6587"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeText::folded(c.text), c.folded) << c.text;
}

TEST(UnicodeTextTest, CharacterProperties) {
    using Script = UnicodeText::Script;
    struct Case {
        char32_t c;
        bool whiteSpace, alphabetic, numeric, punctuation, symbol, wide;
        Script script;
    } cases[] = {
        {U' ', true, false, false, false, false, false, Script::common},
        {0x3000, true, false, false, false, false, true, Script::common},
        {U'a', false, true, false, false, false, false, Script::latin},
        {U'7', false, false, true, false, false, false, Script::common},
        {0x2167, false, true, true, false, false, false, Script::latin}, // roman numeral eight
        {0x4E03, false, true, true, false, false, true, Script::han},    // 七 has a numeric value
        {U'!', false, false, false, true, false, false, Script::common},
        {0x3002, false, false, false, true, false, true, Script::common}, // 。
        {U'+', false, false, false, false, true, false, Script::common},
        {0x266A, false, false, false, false, true, false, Script::common}, // ♪
        {0x3042, false, true, false, false, false, true, Script::hiragana},
        {0x30AB, false, true, false, false, false, true, Script::katakana},
        {0xAC00, false, true, false, false, false, true, Script::hangul},
        {0x0E01, false, true, false, false, false, false, Script::thai},
        {0xFF21, false, true, false, false, false, true, Script::latin},
        {0x20000, false, true, false, false, false, true, Script::han},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.c));
        EXPECT_EQ(UnicodeText::isWhiteSpace(c.c), c.whiteSpace);
        EXPECT_EQ(UnicodeText::isAlphabetic(c.c), c.alphabetic);
        EXPECT_EQ(UnicodeText::isNumeric(c.c), c.numeric);
        EXPECT_EQ(UnicodeText::isPunctuation(c.c), c.punctuation);
        EXPECT_EQ(UnicodeText::isSymbol(c.c), c.symbol);
        EXPECT_EQ(UnicodeText::isWide(c.c), c.wide);
        EXPECT_EQ(UnicodeText::script(c.c), c.script);
    }
    EXPECT_TRUE(UnicodeText::isMark(0x0301));
    EXPECT_FALSE(UnicodeText::isMark(U'e'));
}

TEST(WordBreaksTest, SplitsWordsIncludingScriptsWithoutSpaces) {
    EXPECT_EQ(WordBreaks::words("Don't stop, caf\u00e9 2.5 times!"),
              (std::vector<std::string>{"Don't", "stop", "caf\u00e9", "2.5", "times"}));
    std::vector<std::string> chinese = WordBreaks::words("\u6211\u4eec\u660e\u5929\u5f00\u4f1a");
    EXPECT_GE(chinese.size(), 2u); // a dictionary splits the run; the exact words are the dictionary's
    std::string joined;
    for (const auto& w : chinese)
        joined += w;
    EXPECT_EQ(joined, "\u6211\u4eec\u660e\u5929\u5f00\u4f1a");

    auto segments = WordBreaks::segments("hi, you");
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0], (WordBreaks::Segment{0, 2, true}));
    EXPECT_EQ(segments[1], (WordBreaks::Segment{2, 3, false}));
    EXPECT_EQ(segments[3], (WordBreaks::Segment{4, 7, true}));
    EXPECT_TRUE(WordBreaks::segments("").empty());
}

TEST(ScriptTransliterationTest, ConvertsBetweenSimplifiedAndTraditional) {
    using Direction = ScriptTransliteration::Direction;
    EXPECT_EQ(ScriptTransliteration::convert("\u8fd9\u662f\u4e2d\u6587 ok", Direction::simplifiedToTraditional),
              "\u9019\u662f\u4e2d\u6587 ok");
    EXPECT_EQ(ScriptTransliteration::convert("\u9019\u662f\u6e2c\u8a66", Direction::traditionalToSimplified),
              "\u8fd9\u662f\u6d4b\u8bd5");
    EXPECT_EQ(ScriptTransliteration::convert("", Direction::traditionalToSimplified), "");

    // Each thread works on its own transform.
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            results[i] = ScriptTransliteration::convert("\u53d1\u5c55", Direction::simplifiedToTraditional).value();
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, "\u767c\u5c55");
}

TEST(LanguageIdentifierTest, ParsesTagsAndPosixNames) {
    struct Case {
        const char* identifier;
        std::optional<LanguageIdentifier> parsed;
        const char* likelyScript;
    } cases[] = {
        {"zh-Hant-TW", LanguageIdentifier{"zh", "Hant", "TW"}, "Hant"},
        {"zh-Hans", LanguageIdentifier{"zh", "Hans", ""}, "Hans"},
        {"zh_TW.UTF-8", LanguageIdentifier{"zh", "", "TW"}, "Hant"},
        {"zh-HK", LanguageIdentifier{"zh", "", "HK"}, "Hant"},
        {"zh", LanguageIdentifier{"zh", "", ""}, "Hans"},
        {"yue", LanguageIdentifier{"yue", "", ""}, "Hant"},
        {"en-US", LanguageIdentifier{"en", "", "US"}, "Latn"},
        {"sr_RS@latin", LanguageIdentifier{"sr", "", "RS"}, "Cyrl"},
        {"es-419", LanguageIdentifier{"es", "", "419"}, "Latn"},
        {"und", LanguageIdentifier{"", "", ""}, ""},
        {"", std::nullopt, ""},
        {"C", std::nullopt, ""},
        {"not a language", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto parsed = LanguageIdentifier::parse(c.identifier);
        EXPECT_EQ(parsed, c.parsed);
        if (parsed) {
            EXPECT_EQ(parsed->likelyScript(), c.likelyScript);
        }
    }
}

TEST(LanguageIdentifierTest, NamesThePrevailingLanguage) {
    const std::string english = "Thanks for joining the weekly planning meeting, let us start with the schedule.";
    struct Case {
        const char* name;
        std::string text;
        std::optional<LanguageIdentifier> expected;
    } cases[] = {
        {"English", english, LanguageIdentifier{"en", "", ""}},
        {"German with an English word",
         "Wir sollten den Termin verschieben, weil das Release noch nicht fertig ist und die Tests fehlen.",
         LanguageIdentifier{"de", "", ""}},
        {"simplified Chinese", "我们先讨论一下发布的时间表，然后再谈下个季度的预算。", LanguageIdentifier{"zh", "", ""}},
        {"traditional Chinese", "我們先討論一下發佈的時間表，然後再談下個季度的預算。", LanguageIdentifier{"zh", "Hant", ""}},
        {"Japanese", "皆さん、おはようございます。今週の計画会議に参加していただきありがとうございます。",
         LanguageIdentifier{"ja", "", ""}},
        {"ill-formed bytes do not stop it", english + "\xC3\x28\xFF" + english, LanguageIdentifier{"en", "", ""}},
        {"empty", "", std::nullopt},
        {"no letters", "1, 2, 3 ... 42!", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageIdentifier::prevailing(c.text), c.expected) << c.name;
}
