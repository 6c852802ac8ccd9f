#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::platform {

// General Unicode services over UTF-8 text, backed by ICU. Every function is thread-safe and locale-free:
// the same text gives the same answer on every machine, whatever the user's language settings.
//
// Ill-formed UTF-8 is never rejected: where code points are produced, each ill-formed sequence reads as
// U+FFFD; where the answer is a piece or an offset of the input, the input's own bytes are kept.
//
// Canonical equivalence (NFC, comparing texts) lives in CanonicalText.
class UnicodeText {
public:
    // ---- Code points ----

    // The code points of the text, in order.
    static std::u32string codePoints(std::string_view text);
    // UTF-8 of code points; surrogates and values above U+10FFFF become U+FFFD.
    static std::string utf8(std::u32string_view codePoints);
    static std::string utf8(char32_t codePoint);
    // The first code point of the text, or U+FFFD for an ill-formed start; 0 for an empty text.
    static char32_t firstCodePoint(std::string_view text);
    // Walks a text without building a copy: reads the code point at byte `offset` and moves `offset`
    // past it (an ill-formed sequence reads as U+FFFD). Call only while offset < text.size().
    static char32_t nextCodePoint(std::string_view text, std::size_t& offset);

    // ---- User-perceived characters (extended grapheme clusters) ----

    // The characters of the text, each as its own bytes of the input; a CR LF pair is one character.
    static std::vector<std::string> graphemes(std::string_view text);
    // Byte offsets into the text where characters begin, then text.size(): {0, ..., size}. An empty text
    // gives {0}.
    static std::vector<std::size_t> graphemeBoundaries(std::string_view text);
    static std::size_t graphemeCount(std::string_view text);

    // ---- Case and folding ----

    // Unicode default lower- and upper-casing (no locale: "I" lower-cases to "i" even for Turkish users).
    static std::string lowercased(std::string_view text);
    static std::string uppercased(std::string_view text);
    // The fold for comparing and searching what people wrote, insensitive to:
    //  - case: Unicode default case folding ("Straße" and "STRASSE" fold alike);
    //  - diacritics: combining marks on Latin, Greek and Cyrillic letters are removed ("café" -> "cafe");
    //    marks of other scripts carry meaning (Japanese voicing marks, Thai and Indic vowel signs) and stay;
    //  - width: full-width and half-width forms become their normal forms ("ＡＢ" -> "ab", "ｶ" -> "カ").
    // The result is in NFC. `Folding` turns single parts off (all three are on by default).
    struct Folding {
        bool caseInsensitive = true;
        bool diacriticInsensitive = true;
        bool widthInsensitive = true;
    };
    static std::string folded(std::string_view text);
    static std::string folded(std::string_view text, Folding folding);

    // ---- Properties of one code point ----

    static bool isWhiteSpace(char32_t codePoint); // White_Space
    static bool isAlphabetic(char32_t codePoint); // Alphabetic
    static bool isNumeric(char32_t codePoint);    // numeric type decimal, digit or numeric
    static bool isPunctuation(char32_t codePoint); // general category Pc, Pd, Ps, Pe, Pi, Pf, Po
    static bool isSymbol(char32_t codePoint);      // general category Sm, Sc, Sk, So
    static bool isMark(char32_t codePoint);        // general category Mn, Mc, Me

    // The Unicode Script property, reduced to the scripts the system treats apart.
    enum class Script { other, common, inherited, latin, greek, cyrillic, han, hiragana, katakana, hangul, thai };
    static Script script(char32_t codePoint);
    // East Asian Width is Wide or Fullwidth: the character takes two columns (CJK ideographs, kana,
    // Hangul syllables, full-width forms, most emoji).
    static bool isWide(char32_t codePoint);
};

} // namespace corvanel::platform
