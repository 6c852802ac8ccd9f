#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pure text operations on recognised speech, shared by the merger, the presentation, the exports, the
// search index and the command line, so that a line is cleaned, compared and joined the same way
// wherever it is used. Every operation is thread-safe, takes UTF-8 texts and returns a new value; none
// fails. A character is a user-perceived character (an extended grapheme cluster); its class is that of
// its first code point. Comparisons of texts are canonical: composed and decomposed accents match.
namespace corvanel::TranscriptText {

// ---- Scripts ----

enum class ChineseScript { simplified, traditional };

inline constexpr std::array<ChineseScript, 2> allChineseScripts{ChineseScript::simplified, ChineseScript::traditional};

// The stored and JSON form: "simplified" or "traditional".
constexpr std::string_view rawValue(ChineseScript script) {
    return script == ChineseScript::simplified ? "simplified" : "traditional";
}

constexpr std::optional<ChineseScript> chineseScriptFromRawValue(std::string_view text) {
    if (text == "simplified")
        return ChineseScript::simplified;
    if (text == "traditional")
        return ChineseScript::traditional;
    return std::nullopt;
}

// The script in which to show Chinese text to a user whose languages are `firstIdentifier` (the
// application's first localization, when known) and then `identifiers` (preferred languages, in order):
// the first Chinese ("zh") or Cantonese ("yue") language decides; "Hant" gives traditional, any other
// script simplified. An identifier that names no script takes the script its language and region are
// usually written in ("zh-TW" is traditional, "zh" simplified). Nothing when no language is Chinese.
std::optional<ChineseScript> preferredChineseScript(const std::optional<std::string>& firstIdentifier,
                                                    const std::vector<std::string>& identifiers);

// Code-point classes: Han is U+3400–4DBF, U+4E00–9FFF, U+F900–FAFF and U+20000–2EBEF; kana is
// U+3040–30FF and U+31F0–31FF; CJK is Han or kana (Hangul is not CJK here).
bool containsHan(std::string_view text);
bool containsKana(std::string_view text);
bool containsCJK(std::string_view text);
// Whether one character holds a CJK code point.
bool isWide(std::string_view character);

// The text in the given script when it holds Han and no kana (Japanese stays as written); otherwise, or
// when the conversion is unavailable, the text unchanged.
std::string converting(std::string_view text, ChineseScript script);

// ---- Comparable forms and tokens ----

// Lower-cased, without whitespace, punctuation and symbols; letters, numbers and marks stay. Composed (NFC).
std::string comparableText(std::string_view text);
// Runs of letters and numbers, lower-cased with diacritics and width folded; apostrophes vanish inside a
// token («Don’t» gives «dont»). A run of CJK characters without spaces is one token.
std::vector<std::string> comparableWords(std::string_view text);
// Lower-cased runs of letters and numbers, and every CJK character as a token of its own. Composed (NFC).
std::vector<std::string> matchTokens(std::string_view text);

// ---- Cleaning ----

// A run of at least six copies of one piece, twenty characters or more in all, is cut to two copies;
// texts under twenty characters are returned unchanged.
std::string collapsingRepetitionLoops(std::string_view text);
// In a text holding CJK, the marks , ? ! : ; right after a CJK character become full-width, and the
// spaces after a converted mark are dropped.
std::string fullWidthPunctuation(std::string_view text);
// Repeats collapsed, whitespace runs made one space and trimmed, CJK punctuation made full-width.
std::string cleaned(std::string_view text);

// ---- Lines that recognisers invent ----

// One of the stock phrases written for passages without speech («Thank you.», «谢谢观看», ...).
bool isCommonHallucination(std::string_view text);
// A subtitle or channel credit copied from subtitled videos, Chinese or English.
bool isKnownHallucination(std::string_view text);
// A bracketed description of sound or music («[Music]», «（笑）», «♪ ♪»).
bool isNonSpeechAnnotation(std::string_view text);

// ---- Joining lines into paragraphs ----

// What to put after `text` (trimmed) when `next` follows it in the same paragraph.
std::string separator(std::string_view text, std::string_view next);
// What to put after the last text of a paragraph.
std::string ending(std::string_view text);
// The last non-whitespace character is «吗» or «嗎».
bool endsWithQuestionParticle(std::string_view text);

// ---- Constant tables ----

// Texts in a fixed order with canonical lookup: a text in another normal form of an entry is found.
class Table {
public:
    explicit Table(std::vector<std::string> entries);
    const std::vector<std::string>& entries() const noexcept { return entries_; }
    std::size_t size() const noexcept { return entries_.size(); }
    bool contains(std::string_view text) const;

private:
    std::vector<std::string> entries_;
    std::set<std::string, std::less<>> lookup_;
};

// The comparable texts of the 15 stock phrases.
const Table& stockPhrases();
// 109 short replies, as joined comparable words (Latin) or characters (Chinese).
const Table& acknowledgements();
// 44 words that make an English line a request or a plan rather than a caption credit.
const Table& requestWords();
// The 12 words that may stand before «字幕» at the start of a Chinese credit (the first is empty).
const Table& subtitleLabels();
// The 14 characters after which lines join with nothing, and the 10 after which they join with a space.
const Table& cjkClosers();
const Table& latinClosers();
// ASCII marks and their full-width forms; the full stop has none.
const std::array<std::pair<std::string_view, std::string_view>, 5>& fullWidthMarks();

} // namespace corvanel::TranscriptText
