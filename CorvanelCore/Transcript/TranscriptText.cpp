/*
 * Answers the questions about text that transcript handling asks: which Chinese script to use, how
 * lines are compared, how they are cleaned, which of them a recogniser made up and which mark
 * joins or ends them. Text is walked as whole characters through Characters, whose results are
 * views, so the text underneath must outlive them. Comparison goes through comparable forms, with
 * a byte-by-byte path for ASCII that has to give the same answers as the general one. The constant
 * tables are built on first use and hold composed text, which their lookups depend on.
 */
#include "CorvanelCore/Transcript/TranscriptText.h"

#include "Platform/Text/CanonicalText.h"
#include "Platform/Text/LanguageIdentifier.h"
#include "Platform/Text/ScriptTransliteration.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace corvanel::TranscriptText {

using platform::CanonicalText;
using platform::UnicodeText;

namespace {

// ---- Code-point classes ----

bool isHanCodePoint(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2EBEF);
}

bool isKanaCodePoint(char32_t c) {
    // The first range also takes in the long-vowel mark ー (U+30FC), so that mark alone makes a
    // text count as holding kana.
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
}

bool isCJKCodePoint(char32_t c) {
    // Hangul is in neither class, so Korean text is treated like alphabetic text here: it is
    // joined with spaces and keeps its ASCII marks.
    return isHanCodePoint(c) || isKanaCodePoint(c);
}

template <typename Test>
bool anyCodePoint(std::string_view text, Test test) {
    // The loop has no step of its own: nextCodePoint moves the offset forward.
    for (std::size_t offset = 0; offset < text.size();)
        if (test(UnicodeText::nextCodePoint(text, offset)))
            return true;
    return false;
}

// ---- Characters and their classes ----

// The characters of a text as views into it.
class Characters {
public:
    // There is one boundary more than there are characters, which is why count() subtracts one. A
    // composed "né" gives 0, 1 and 3, as é takes two bytes.
    explicit Characters(std::string_view text) : text_(text), bounds_(UnicodeText::graphemeBoundaries(text)) {}
    std::size_t count() const { return bounds_.size() - 1; }
    std::string_view operator[](std::size_t i) const { return text_.substr(bounds_[i], bounds_[i + 1] - bounds_[i]); }
    // Characters [from, to) as one view.
    std::string_view slice(std::size_t from, std::size_t to) const {
        return text_.substr(bounds_[from], bounds_[to] - bounds_[from]);
    }
    // Whether `needle` occurs with both of its ends on character boundaries, so that «e» is not found in
    // «é» written with a combining accent.
    bool contains(std::string_view needle) const {
        if (needle.empty())
            return true;
        // The search resumes one byte further on, so a rejected hit does not hide a later one that
        // overlaps it.
        for (std::size_t at = text_.find(needle); at != std::string_view::npos; at = text_.find(needle, at + 1))
            if (isBoundary(at) && isBoundary(at + needle.size()))
                return true;
        return false;
    }
    bool startsWith(std::string_view prefix) const {
        // A text shorter than the prefix fails the comparison, so the boundary is not looked up
        // for it.
        return text_.substr(0, prefix.size()) == prefix && isBoundary(prefix.size());
    }

private:
    // Relies on the boundaries being in ascending order.
    bool isBoundary(std::size_t offset) const { return std::binary_search(bounds_.begin(), bounds_.end(), offset); }

    std::string_view text_;
    std::vector<std::size_t> bounds_;
};

// In ASCII every byte is a character (a CR LF pair aside, whose two halves are both whitespace), composed
// forms are the text itself and lower-casing touches only A to Z: the comparable forms of ASCII text are
// made byte by byte, with the same answers as the character walk.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowercasedASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isWhitespace(std::string_view character) {
    return UnicodeText::isWhiteSpace(UnicodeText::firstCodePoint(character));
}

// The first code point speaks for the whole character, so an e followed by a combining accent
// still counts as a letter.
bool isLetterOrNumber(std::string_view character) {
    char32_t c = UnicodeText::firstCodePoint(character);
    return UnicodeText::isAlphabetic(c) || UnicodeText::isNumeric(c);
}

// Whitespace, punctuation or symbol: what the comparable forms leave out.
bool isSeparatorLike(std::string_view character) {
    char32_t c = UnicodeText::firstCodePoint(character);
    return UnicodeText::isWhiteSpace(c) || UnicodeText::isPunctuation(c) || UnicodeText::isSymbol(c);
}

// Characters that are the same text, whatever their normal form.
bool sameCharacter(std::string_view a, std::string_view b) {
    return CanonicalText::equal(a, b);
}

// The result is a view into the given text; an empty or blank text gives none.
std::optional<std::string_view> lastNonWhitespace(std::string_view text) {
    Characters characters(text);
    for (std::size_t i = characters.count(); i > 0; --i)
        if (!isWhitespace(characters[i - 1]))
            return characters[i - 1];
    return std::nullopt;
}

std::optional<std::string_view> firstNonWhitespace(std::string_view text) {
    Characters characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i)
        if (!isWhitespace(characters[i]))
            return characters[i];
    return std::nullopt;
}

std::string withoutSeparators(std::string_view text) {
    if (isASCII(text)) {
        std::string out;
        out.reserve(text.size());
        for (char c : text)
            if (!isSeparatorLike(std::string_view(&c, 1)))
                out += c;
        return out;
    }
    Characters characters(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < characters.count(); ++i)
        if (!isSeparatorLike(characters[i]))
            out += characters[i];
    // Composing comes last so that the same text typed in different normal forms ends as the same
    // bytes. The ASCII path can skip it.
    return CanonicalText::composed(out);
}

// ---- Tables of the credit tests ----

// A volunteer subtitling site whose credit recognisers reproduce, in the compact form (no dot).
constexpr std::string_view subtitlingSiteDomain = "amaraorg";

// These are searched for in text that has lost its spaces and punctuation, so an entry must be
// written without them or it can never match.
constexpr std::array<std::string_view, 5> creditPhrases{
    subtitlingSiteDomain, "明镜与点点", "优优独播剧场", "yoyotelevisionseriesexclusive", "请不吝点赞订阅转发打赏"};

constexpr std::array<std::string_view, 9> creditContinuations{"由", "by", "制作", "提供", "组",
                                                              "翻译", "校对", "志愿者", "来源"};

// One of these anywhere in the line vetoes a Chinese credit, since the line then sounds like
// people talking about subtitles.
constexpr std::array<std::string_view, 19> conversationalWords{"我", "你", "您", "他", "她", "咱", "要",
                                                               "需", "吗", "呢", "吧", "怎", "什么", "多久",
                                                               "应该", "可以", "能不能", "想", "请"};

// Compared with the whole first word of the line, so other forms of these words do not count.
constexpr std::array<std::string_view, 5> englishCreditHeads{"subtitles", "subtitle", "captions", "subtitled",
                                                             "captioned"};

struct BracketPair {
    std::string_view opening;
    std::string_view closing;
};

// The last two pairs open and close with the same sign, so a check on the inside of a bracket has
// to look for both.
constexpr std::array<BracketPair, 6> soundBrackets{{
    {"[", "]"}, {"(", ")"}, {"（", "）"}, {"【", "】"}, {"*", "*"}, {"♪", "♪"}}};

bool isMusicNote(std::string_view character) {
    return character == "♪" || character == "♫";
}

template <std::size_t N>
bool containsAny(const Characters& text, const std::array<std::string_view, N>& needles) {
    return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return text.contains(n); });
}

// Lengths are in characters, not bytes. A line counts either by holding 字幕组 within 16 characters
// or by a label, 字幕 and a credit word in direct sequence: 中文字幕由小明提供 matches with the label 中文 and
// the word 由.
bool isChineseCredit(const Characters& compact) {
    if (compact.count() > 24 || !compact.contains("字幕"))
        return false;
    bool credit = compact.count() <= 16 && compact.contains("字幕组");
    for (std::size_t i = 0; !credit && i < subtitleLabels().size(); ++i) {
        // The table's empty label makes the head plain 字幕. A label that fits without a credit word
        // behind it does not end the search, as another label may still succeed.
        std::string head = subtitleLabels().entries()[i] + "字幕";
        if (!compact.startsWith(head))
            continue;
        std::string_view all = compact.slice(0, compact.count());
        // Cutting by bytes is possible because startsWith has confirmed that the head ends on a
        // character boundary.
        Characters rest(all.substr(head.size()));
        credit = std::any_of(creditContinuations.begin(), creditContinuations.end(),
                             [&](std::string_view word) { return rest.startsWith(word); });
        if (credit)
            break;
    }
    return credit && !containsAny(compact, conversationalWords);
}

// Needs the original text as well, because the compact form has no word borders left. "Subtitles
// by the team" is a credit, while "Subtitles by tomorrow please" is refused for its request words.
bool isEnglishCredit(std::string_view text, const Characters& compact) {
    if (!compact.contains("subtitle") && !compact.contains("caption"))
        return false;
    std::vector<std::string> tokens = comparableWords(text);
    // The lower limit also keeps the fixed positions read below within the list.
    if (tokens.size() < 3 || tokens.size() > 7)
        return false;
    if (std::find(englishCreditHeads.begin(), englishCreditHeads.end(), tokens[0]) == englishCreditHeads.end())
        return false;
    if (tokens[1] != "by")
        return false;
    return std::none_of(tokens.begin() + 2, tokens.end(),
                        [](const std::string& token) { return requestWords().contains(token); });
}

std::vector<std::string> strings(std::initializer_list<std::string_view> texts) {
    return {texts.begin(), texts.end()};
}

} // namespace

// ---- Scripts ----

std::optional<ChineseScript> preferredChineseScript(const std::optional<std::string>& firstIdentifier,
                                                    const std::vector<std::string>& identifiers) {
    // The first Chinese identifier decides and firstIdentifier is asked before the rest, so en,
    // zh-Hant, zh-Hans gives traditional. Identifiers that do not parse or name another language
    // are passed over, and without a Chinese one there is no preference.
    std::vector<std::string_view> candidates;
    if (firstIdentifier)
        candidates.push_back(*firstIdentifier);
    candidates.insert(candidates.end(), identifiers.begin(), identifiers.end());
    for (std::string_view candidate : candidates) {
        std::optional<platform::LanguageIdentifier> language = platform::LanguageIdentifier::parse(candidate);
        if (!language || language->language.empty())
            continue;
        if (language->language != "zh" && language->language != "yue")
            continue;
        // Whatever script is not Hant counts as simplified.
        return language->likelyScript() == "Hant" ? ChineseScript::traditional : ChineseScript::simplified;
    }
    return std::nullopt;
}

bool containsHan(std::string_view text) {
    return anyCodePoint(text, isHanCodePoint);
}

bool containsKana(std::string_view text) {
    return anyCodePoint(text, isKanaCodePoint);
}

bool containsCJK(std::string_view text) {
    return anyCodePoint(text, isCJKCodePoint);
}

bool isWide(std::string_view character) {
    return containsCJK(character);
}

std::string converting(std::string_view text, ChineseScript script) {
    // Kana marks the text as Japanese, whose Han characters must not be changed to a Chinese
    // script.
    if (!containsHan(text) || containsKana(text))
        return std::string(text);
    auto direction = script == ChineseScript::traditional
                         ? platform::ScriptTransliteration::Direction::simplifiedToTraditional
                         : platform::ScriptTransliteration::Direction::traditionalToSimplified;
    std::optional<std::string> converted = platform::ScriptTransliteration::convert(text, direction);
    // A failed conversion gives the text back as it was.
    return converted ? std::move(*converted) : std::string(text);
}

// ---- Comparable forms and tokens ----

std::string comparableText(std::string_view text) {
    // "Thank you!" becomes "thankyou". A line of punctuation alone becomes empty, so callers can
    // get an empty form from a text that was not empty.
    return withoutSeparators(UnicodeText::lowercased(text));
}

// An apostrophe is skipped without ending the word, so "That's right" gives "thats" and "right";
// the word tables are spelt to suit. A run of Han characters stays one word here, unlike in
// matchTokens.
std::vector<std::string> comparableWords(std::string_view text) {
    if (isASCII(text)) {
        std::vector<std::string> tokens;
        std::string current;
        for (char c : text) {
            if (c == '\'')
                continue;
            if (isLetterOrNumber(std::string_view(&c, 1))) {
                current += lowercasedASCII(c);
            } else if (!current.empty()) {
                tokens.push_back(std::move(current));
                // A moved-from string has no defined content, so it is emptied before the next
                // word is collected.
                current.clear();
            }
        }
        if (!current.empty())
            tokens.push_back(std::move(current));
        return tokens;
    }
    std::string folded = UnicodeText::folded(UnicodeText::lowercased(text), {.caseInsensitive = false});
    Characters characters(folded);
    std::vector<std::string> tokens;
    std::string current;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        std::string_view character = characters[i];
        // The typographic apostrophe can only turn up on this path, as it is not ASCII.
        if (character == "'" || character == "\u2019")
            continue;
        if (isLetterOrNumber(character)) {
            current += character;
        } else if (!current.empty()) {
            tokens.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        tokens.push_back(std::move(current));
    return tokens;
}

// Makes finer tokens than comparableWords: each CJK character stands alone and an apostrophe parts
// words. 用API吧 gives 用, "api" and 吧, and "don't" gives "don" and "t".
std::vector<std::string> matchTokens(std::string_view text) {
    if (isASCII(text)) {
        std::vector<std::string> tokens;
        std::string current;
        for (char c : text) {
            if (isLetterOrNumber(std::string_view(&c, 1))) {
                current += lowercasedASCII(c);
            } else if (!current.empty()) {
                tokens.push_back(std::move(current));
                current.clear();
            }
        }
        if (!current.empty())
            tokens.push_back(std::move(current));
        return tokens;
    }
    std::string lowered = CanonicalText::composed(UnicodeText::lowercased(text));
    Characters characters(lowered);
    std::vector<std::string> tokens;
    std::string current;
    // Does nothing without a word in progress, so several separators in a row produce no empty
    // tokens.
    auto endWord = [&] {
        if (!current.empty()) {
            tokens.push_back(std::move(current));
            current.clear();
        }
    };
    for (std::size_t i = 0; i < characters.count(); ++i) {
        std::string_view character = characters[i];
        // Has to be asked before the letter test: Han characters are letters too and would be
        // glued into one word.
        if (containsCJK(character)) {
            endWord();
            tokens.emplace_back(character);
        } else if (isLetterOrNumber(character)) {
            current += character;
        } else {
            endWord();
        }
    }
    // The last word has no separator behind it to end it.
    endWord();
    return tokens;
}

// ---- Cleaning ----

std::string collapsingRepetitionLoops(std::string_view text) {
    Characters c(text);
    const std::size_t n = c.count();
    // A run has to cover at least 20 characters to be collapsed, so a shorter text cannot change.
    if (n < 20)
        return std::string(text);
    // Copies are compared as characters of one normal form, so a loop typed with mixed accents is one loop.
    // Each distinct character gets a number (an ASCII one its byte) and runs are compared as numbers.
    std::vector<std::uint32_t> keys(n);
    // Numbers start at 128 so that none can equal an ASCII byte.
    std::unordered_map<std::string, std::uint32_t> numbers;
    // nextNonBlank[k]: the first character at or after k that is not whitespace (n when none is).
    std::vector<std::size_t> nextNonBlank(n + 1, n);
    for (std::size_t k = 0; k < n; ++k) {
        std::string_view character = c[k];
        if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
            keys[k] = static_cast<unsigned char>(character[0]);
            continue;
        }
        std::string composed = CanonicalText::composed(character);
        // Composing can turn a character into an ASCII one, as with the Greek question mark, which
        // becomes a semicolon; it must then share that byte's number.
        if (composed.size() == 1 && static_cast<unsigned char>(composed[0]) < 0x80)
            keys[k] = static_cast<unsigned char>(composed[0]);
        else
            keys[k] = numbers.emplace(std::move(composed), 128 + static_cast<std::uint32_t>(numbers.size())).first->second;
    }
    // Filled from the end, since a blank takes over the answer of the character after it.
    for (std::size_t k = n; k > 0; --k)
        nextNonBlank[k - 1] = isWhitespace(c[k - 1]) ? nextNonBlank[k] : k - 1;
    auto sameRun = [&](std::size_t a, std::size_t b, std::size_t length) {
        for (std::size_t k = 0; k < length; ++k)
            if (keys[a + k] != keys[b + k])
                return false;
        return true;
    };

    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < n) {
        std::size_t remaining = n - i;
        if (remaining < 6) {
            out += c[i++];
            continue;
        }
        // Six copies must fit into what is left, so 47 remaining characters allow units of up to
        // 7. From 180 on the limit stays at 30, which bounds the work at each position.
        std::size_t longestPeriod = remaining >= 180 ? 30 : remaining / 6;
        bool collapsed = false;
        // Shorter units are tried first, so twelve times "ha" is found as "ha" and not as "haha",
        // and it becomes "haha".
        for (std::size_t period = 1; period <= longestPeriod; ++period) {
            // Long runs of blanks are left alone here; cleaned reduces them afterwards.
            if (nextNonBlank[i] >= i + period) // a unit of only whitespace
                continue;
            std::size_t copies = 1;
            // The length is checked first, so sameRun never reads past the last key.
            while (i + (copies + 1) * period <= n && sameRun(i, i + copies * period, period))
                ++copies;
            // Both limits count: a single repeated character needs 20 copies and a unit of three
            // needs 7, while units of four or more need just six.
            if (copies >= 6 && copies * period >= 20) {
                std::string_view unit = c.slice(i, i + period);
                out += unit;
                out += unit;
                // An incomplete copy after the last whole one is not skipped and goes through the
                // loop as ordinary text.
                i += copies * period;
                collapsed = true;
                break;
            }
        }
        if (!collapsed)
            out += c[i++];
    }
    return out;
}

std::string fullWidthPunctuation(std::string_view text) {
    if (!containsCJK(text))
        return std::string(text);
    Characters characters(text);
    std::string out;
    out.reserve(text.size() + 8);
    bool lastIsCJK = false; // whether the last character written holds a CJK code point
    bool converted = false;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        std::string_view character = characters[i];
        // Spaces behind a converted mark are dropped, so 你好, 世界 becomes 你好，世界. The flag stays set
        // until another character is written, which covers several spaces.
        if (converted && character == " ")
            continue;
        auto mark = std::find_if(fullWidthMarks().begin(), fullWidthMarks().end(),
                                 [&](const auto& entry) { return entry.first == character; });
        // Only a mark directly after a CJK character changes, so the colon in "API:" stays ASCII
        // even in a Chinese line.
        if (mark != fullWidthMarks().end() && lastIsCJK) {
            out += mark->second;
            lastIsCJK = false;
            converted = true;
            continue;
        }
        out += character;
        lastIsCJK = isWide(character);
        converted = false;
    }
    return out;
}

std::string cleaned(std::string_view text) {
    std::string collapsed = collapsingRepetitionLoops(text);
    Characters characters(collapsed);
    std::string spaced;
    spaced.reserve(collapsed.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        std::string_view character = characters[i];
        if (isWhitespace(character)) {
            // The space is written only once another character follows, so blanks at the end
            // vanish, and those at the start never count. " a \n b " becomes "a b".
            pendingSpace = !spaced.empty();
            continue;
        }
        if (pendingSpace)
            spaced += ' ';
        pendingSpace = false;
        spaced += character;
    }
    // Comes last because it skips plain spaces only, and by now every kind of whitespace has
    // become one.
    return fullWidthPunctuation(spaced);
}

// ---- Lines that recognisers invent ----

bool isCommonHallucination(std::string_view text) {
    // The whole line has to match: "Thank you." does, but a longer sentence that begins with it
    // does not.
    return stockPhrases().contains(comparableText(text));
}

bool isKnownHallucination(std::string_view text) {
    std::string compactText = withoutSeparators(UnicodeText::folded(text));
    if (compactText.empty())
        return false;
    Characters compact(compactText);
    // A credit phrase counts anywhere in the line, however long the line is, unlike the two tests
    // that follow.
    if (containsAny(compact, creditPhrases))
        return true;
    if (isChineseCredit(compact))
        return true;
    return isEnglishCredit(text, compact);
}

bool isNonSpeechAnnotation(std::string_view text) {
    Characters all(text);
    std::size_t first = 0;
    std::size_t last = all.count();
    while (first < last && isWhitespace(all[first]))
        ++first;
    while (last > first && isWhitespace(all[last - 1]))
        --last;
    // Without this a blank line would pass as music, because the loop below would find nothing to
    // object to.
    if (first == last)
        return false;

    bool onlyMusic = true;
    for (std::size_t i = first; i < last && onlyMusic; ++i)
        onlyMusic = isMusicNote(all[i]) || isWhitespace(all[i]);
    if (onlyMusic)
        return true;

    // The first character picks the pair, and the last one must then close that same pair.
    auto pair = std::find_if(soundBrackets.begin(), soundBrackets.end(),
                             [&](const BracketPair& p) { return sameCharacter(all[first], p.opening); });
    if (pair == soundBrackets.end())
        return false;
    // At least one character has to stand between the brackets, so "()" is refused. For pairs with
    // equal signs this also keeps one sign from serving as both ends.
    if (!sameCharacter(all[last - 1], pair->closing) || last - first < 3)
        return false;
    // A further bracket means that more than one annotation, or speech between two of them, is in
    // the line: "(laughs) yes (sighs)" is not an annotation.
    for (std::size_t i = first + 1; i + 1 < last; ++i)
        if (sameCharacter(all[i], pair->opening) || sameCharacter(all[i], pair->closing))
            return false;
    // Leaves up to 40 characters inside the brackets; "[music]" has five.
    return last - first - 2 < 41;
}

// ---- Joining lines into paragraphs ----

std::string separator(std::string_view text, std::string_view next) {
    // Gives what to put between two lines, judged mainly by the last visible character of the
    // first. A blank first line needs nothing.
    std::optional<std::string_view> a = lastNonWhitespace(text);
    if (!a)
        return {};
    // Asked before the Latin closers because … is in both tables; after it no space is added.
    if (cjkClosers().contains(*a))
        return {};
    if (latinClosers().contains(*a))
        return " ";
    if (isWide(*a)) {
        if (endsWithQuestionParticle(text))
            return "？";
        // Kana anywhere in the text selects the Japanese comma.
        return containsKana(text) ? "、" : "，";
    }
    std::optional<std::string_view> b = firstNonWhitespace(next);
    // Covers a Chinese line that ends in a Latin word: 用 API before 好 gets a full-width comma,
    // while "use API" before 好 gets a space.
    if (b && isWide(*b) && containsCJK(text))
        return "，";
    return " ";
}

std::string ending(std::string_view text) {
    std::optional<std::string_view> a = lastNonWhitespace(text);
    // Full-width marks lie outside the CJK ranges, so a line that already ends in one gets no
    // second mark, and neither does a line ending in Latin text.
    if (!a || !isWide(*a))
        return {};
    return endsWithQuestionParticle(text) ? "？" : "。";
}

bool endsWithQuestionParticle(std::string_view text) {
    std::optional<std::string_view> a = lastNonWhitespace(text);
    // Simplified and traditional forms both count. With a question mark already behind the
    // particle the answer is false, as the mark is then the last character.
    return a && (sameCharacter(*a, "吗") || sameCharacter(*a, "嗎"));
}

// ---- Constant tables ----

Table::Table(std::vector<std::string> entries) : entries_(std::move(entries)) {
    // Entries are composed in place, so those who walk the table see the same form that lookups
    // use.
    for (std::string& entry : entries_) {
        entry = CanonicalText::composed(entry);
        lookup_.insert(entry);
    }
}

bool Table::contains(std::string_view text) const {
    // The text is tried as given first, and composed only after a miss. Case and punctuation are
    // not evened out, so callers must pass the form in which the entries are stored.
    if (lookup_.find(text) != lookup_.end())
        return true;
    std::string composed = CanonicalText::composed(text);
    return composed != text && lookup_.find(composed) != lookup_.end();
}

const Table& stockPhrases() {
    static const Table table = [] {
        std::vector<std::string> phrases;
        for (std::string_view line :
             {"Thank you.", "Thank you so much.", "Thank you very much.", "Thanks for watching!",
              "Thank you for watching.", "Bye.", "Bye bye.", "You", "谢谢观看", "谢谢大家观看", "谢谢收看",
              "感谢观看", "谢谢大家", "ご視聴ありがとうございました", "시청해주셔서 감사합니다"})
            phrases.push_back(comparableText(line));
        return Table(std::move(phrases));
    }();
    return table;
}

const Table& acknowledgements() {
    // Written in lower case without punctuation and with one space between words, so a raw "OK."
    // would not be found.
    static const Table table(strings({
        "好", "好的", "好吧", "好啊", "好好", "好好好", "好嘞", "好滴", "对", "对的", "对啊", "对对", "对对对",
        "是", "是的", "是啊", "是是", "是是是", "嗯", "嗯嗯", "嗯哼", "哦", "噢", "喔", "啊", "哈哈", "哈哈哈",
        "行", "行的", "行啊", "可以", "没错", "没问题", "明白", "了解", "知道", "收到", "谢谢", "当然", "同意",
        "真的", "不是", "不对", "不行", "没有", "有", "不", "对吧", "是吧", "好的呀", "yes", "yeah", "yep",
        "yup", "no", "nope", "ok", "okay", "right", "sure", "true", "exactly", "agreed", "cool", "nice",
        "great", "thanks", "thank you", "got it", "i see", "uh huh", "mm", "mhm", "hmm", "alright",
        "all right", "perfect", "totally", "absolutely", "definitely", "correct", "fine", "good",
        "sounds good", "makes sense", "of course", "i agree", "me too", "not really", "oh", "ah", "wow",
        "really", "indeed", "same", "fair", "fair enough", "yes yes", "yeah yeah", "right right", "ok ok",
        "okay okay", "thats right", "no problem", "go ahead", "i think so", "sure thing", "oh okay", "oh ok",
    }));
    return table;
}

const Table& requestWords() {
    // Single words as comparableWords makes them, hence "lets" without an apostrophe. In
    // isEnglishCredit one of them after "by" refuses the line, as in "Subtitles by Friday".
    static const Table table(strings({
        "please", "we", "i", "you", "us", "our", "need", "needs", "should", "can", "could", "will", "would",
        "lets", "let", "is", "are", "be", "then", "so", "and", "but", "if", "when", "tomorrow", "today",
        "tonight", "next", "end", "eod", "noon", "monday", "tuesday", "wednesday", "thursday", "friday",
        "saturday", "sunday", "week", "morning", "afternoon", "evening", "asap", "later",
    }));
    return table;
}

const Table& subtitleLabels() {
    // The empty entry is needed: it lets a credit begin directly with 字幕.
    static const Table table(strings(
        {"", "中文", "简体中文", "繁体中文", "中英", "中英文", "双语", "本", "本集", "本期", "本视频", "本节目"}));
    return table;
}

const Table& cjkClosers() {
    static const Table table(
        strings({"。", "！", "？", "；", "：", "，", "、", "…", "」", "』", "）", "》", "】", "～"}));
    return table;
}

const Table& latinClosers() {
    static const Table table(strings({",", ".", "!", "?", ";", ":", "…", ")", "\"", "'"}));
    return table;
}

const std::array<std::pair<std::string_view, std::string_view>, 5>& fullWidthMarks() {
    // The ASCII full stop is not among the marks, so a dot after a CJK character stays as it is.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> marks{{
        {",", "，"}, {"?", "？"}, {"!", "！"}, {":", "："}, {";", "；"}}};
    return marks;
}

} // namespace corvanel::TranscriptText
