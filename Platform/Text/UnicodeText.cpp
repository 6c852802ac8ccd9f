#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace corvanel::platform {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int32_t icuLength(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("text: a text longer than 2 GB cannot be processed");
    return static_cast<int32_t>(text.size());
}

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("text: ") + what + " failed: " + u_errorName(status));
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), icuLength(text)));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

const icu::Normalizer2& normalizer(UNormalization2Mode mode, bool compatibility) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getInstance(
        nullptr, compatibility ? "nfkc" : "nfc", mode, status);
    check(status, "loading normalisation data");
    return *instance;
}

// Break iterators are costly to build and not safe to share, so each thread keeps its own.
icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "creating the character break iterator");
        return made;
    }();
    return *iterator;
}

// ---- Character properties ----

bool icuIsWhiteSpace(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
bool icuIsAlphabetic(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool icuIsNumeric(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

bool icuIsPunctuation(UChar32 c) {
    switch (u_charType(c)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

bool icuIsSymbol(UChar32 c) {
    switch (u_charType(c)) {
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return true;
    default:
        return false;
    }
}

bool icuIsMark(UChar32 c) {
    switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
        return true;
    default:
        return false;
    }
}

enum AsciiProperty : uint8_t {
    whiteSpace = 1,
    alphabetic = 2,
    numeric = 4,
    punctuation = 8,
    symbol = 16,
    mark = 32,
};

// Most transcript text is ASCII, and its properties are asked of every character many times over: a table
// filled once from ICU answers them the same way without a trip into the property tries.
const std::array<uint8_t, 128>& asciiProperties() {
    static const std::array<uint8_t, 128> table = [] {
        std::array<uint8_t, 128> made{};
        for (UChar32 c = 0; c < 128; ++c)
            made[static_cast<std::size_t>(c)] = static_cast<uint8_t>(
                (icuIsWhiteSpace(c) ? whiteSpace : 0) | (icuIsAlphabetic(c) ? alphabetic : 0) |
                (icuIsNumeric(c) ? numeric : 0) | (icuIsPunctuation(c) ? punctuation : 0) |
                (icuIsSymbol(c) ? symbol : 0) | (icuIsMark(c) ? mark : 0));
        return made;
    }();
    return table;
}

bool hasAsciiProperty(char32_t codePoint, AsciiProperty property) {
    return (asciiProperties()[codePoint] & property) != 0;
}

// Whether every code point of the text stands alone as a user-perceived character: none of them has a
// grapheme-cluster-break class other than Other (no marks, joiners, controls, Hangul jamo, regional
// indicators, prepended or spacing characters), so no rule of the segmentation joins two of them and every
// code point boundary is a character boundary. Ideographs, kana and most punctuation are such characters.
// Fills `boundaries` with the code point boundaries when so; ill-formed text is left to ICU.
bool codePointsStandAlone(std::string_view text, std::vector<std::size_t>& boundaries) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = icuLength(text);
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_OTHER)
            return false;
        boundaries.push_back(static_cast<std::size_t>(i));
    }
    return true;
}

bool hasDiacriticBase(char32_t base) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode code = uscript_getScript(static_cast<UChar32>(base), &status);
    return U_SUCCESS(status) && (code == USCRIPT_LATIN || code == USCRIPT_GREEK || code == USCRIPT_CYRILLIC);
}

} // namespace

std::u32string UnicodeText::codePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = icuLength(text);
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? replacementCharacter : static_cast<char32_t>(c));
    }
    return out;
}

std::string UnicodeText::utf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = replacementCharacter;
        uint8_t buffer[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

std::string UnicodeText::utf8(char32_t codePoint) {
    return utf8(std::u32string_view(&codePoint, 1));
}

char32_t UnicodeText::firstCodePoint(std::string_view text) {
    if (text.empty())
        return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), 4));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    return c < 0 ? replacementCharacter : static_cast<char32_t>(c);
}

char32_t UnicodeText::nextCodePoint(std::string_view text, std::size_t& offset) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + offset);
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size() - offset, 4));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    offset += static_cast<std::size_t>(i);
    return c < 0 ? replacementCharacter : static_cast<char32_t>(c);
}

std::vector<std::size_t> UnicodeText::graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> out{0};
    if (text.empty())
        return out;
    if (isASCII(text)) {
        // In ASCII every byte is a character except that CR LF stays together.
        for (std::size_t i = 1; i < text.size(); ++i)
            if (!(text[i - 1] == '\r' && text[i] == '\n'))
                out.push_back(i);
        out.push_back(text.size());
        return out;
    }
    if (codePointsStandAlone(text, out))
        return out;
    out.resize(1);
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), icuLength(text), &status);
    check(status, "opening a text");
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(utext, status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        check(status, "splitting characters");
    }
    for (int32_t boundary = breaks.next(); boundary != icu::BreakIterator::DONE; boundary = breaks.next())
        out.push_back(static_cast<std::size_t>(boundary));
    utext_close(utext);
    if (out.back() != text.size())
        out.push_back(text.size());
    return out;
}

std::vector<std::string> UnicodeText::graphemes(std::string_view text) {
    std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    std::vector<std::string> out;
    out.reserve(boundaries.size() - 1);
    for (std::size_t i = 1; i < boundaries.size(); ++i)
        out.emplace_back(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
    return out;
}

std::size_t UnicodeText::graphemeCount(std::string_view text) {
    return graphemeBoundaries(text).size() - 1;
}

std::string UnicodeText::lowercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return out;
    }
    return toUTF8(unicode(text).toLower(icu::Locale::getRoot()));
}

std::string UnicodeText::uppercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
        return out;
    }
    return toUTF8(unicode(text).toUpper(icu::Locale::getRoot()));
}

std::string UnicodeText::folded(std::string_view text) {
    return folded(text, Folding{});
}

std::string UnicodeText::folded(std::string_view text, Folding folding) {
    if (isASCII(text))
        return folding.caseInsensitive ? lowercased(text) : std::string(text);
    const icu::Normalizer2& compatibility = normalizer(UNORM2_DECOMPOSE, true);
    const icu::Normalizer2& decompose = normalizer(UNORM2_DECOMPOSE, false);
    const icu::Normalizer2& compose = normalizer(UNORM2_COMPOSE, false);

    // Width first, so that a full-width letter is then folded like its ordinary form.
    icu::UnicodeString source = unicode(text);
    icu::UnicodeString narrowed;
    for (int32_t i = 0; i < source.length();) {
        UChar32 c = source.char32At(i);
        i += U16_LENGTH(c);
        int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapping;
        if (folding.widthInsensitive && (type == U_DT_WIDE || type == U_DT_NARROW) && compatibility.getDecomposition(c, mapping))
            narrowed.append(mapping);
        else
            narrowed.append(c);
    }
    if (folding.caseInsensitive)
        narrowed.foldCase(U_FOLD_CASE_DEFAULT);

    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = decompose.normalize(narrowed, status);
    check(status, "decomposing a text");
    icu::UnicodeString stripped;
    UChar32 base = 0;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (folding.diacriticInsensitive && u_charType(c) == U_NON_SPACING_MARK) {
            if (hasDiacriticBase(static_cast<char32_t>(base)))
                continue;
        } else {
            base = c;
        }
        stripped.append(c);
    }
    icu::UnicodeString composed = compose.normalize(stripped, status);
    check(status, "composing a text");
    return toUTF8(composed);
}

bool UnicodeText::isWhiteSpace(char32_t codePoint) {
    return codePoint < 0x80 ? hasAsciiProperty(codePoint, whiteSpace) : icuIsWhiteSpace(static_cast<UChar32>(codePoint));
}

bool UnicodeText::isAlphabetic(char32_t codePoint) {
    return codePoint < 0x80 ? hasAsciiProperty(codePoint, alphabetic) : icuIsAlphabetic(static_cast<UChar32>(codePoint));
}

bool UnicodeText::isNumeric(char32_t codePoint) {
    return codePoint < 0x80 ? hasAsciiProperty(codePoint, numeric) : icuIsNumeric(static_cast<UChar32>(codePoint));
}

bool UnicodeText::isPunctuation(char32_t codePoint) {
    return codePoint < 0x80 ? hasAsciiProperty(codePoint, punctuation)
                            : icuIsPunctuation(static_cast<UChar32>(codePoint));
}

bool UnicodeText::isSymbol(char32_t codePoint) {
    return codePoint < 0x80 ? hasAsciiProperty(codePoint, symbol) : icuIsSymbol(static_cast<UChar32>(codePoint));
}

bool UnicodeText::isMark(char32_t codePoint) {
    return codePoint < 0x80 ? hasAsciiProperty(codePoint, mark) : icuIsMark(static_cast<UChar32>(codePoint));
}

UnicodeText::Script UnicodeText::script(char32_t codePoint) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode code = uscript_getScript(static_cast<UChar32>(codePoint), &status);
    if (U_FAILURE(status))
        return Script::other;
    switch (code) {
    case USCRIPT_COMMON: return Script::common;
    case USCRIPT_INHERITED: return Script::inherited;
    case USCRIPT_LATIN: return Script::latin;
    case USCRIPT_GREEK: return Script::greek;
    case USCRIPT_CYRILLIC: return Script::cyrillic;
    case USCRIPT_HAN: return Script::han;
    case USCRIPT_HIRAGANA: return Script::hiragana;
    case USCRIPT_KATAKANA: return Script::katakana;
    case USCRIPT_HANGUL: return Script::hangul;
    case USCRIPT_THAI: return Script::thai;
    default: return Script::other;
    }
}

bool UnicodeText::isWide(char32_t codePoint) {
    int32_t width = u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

} // namespace corvanel::platform
