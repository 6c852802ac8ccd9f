#include "CorvanelCore/MeetingApps/MeetingParticipants.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace corvanel::MeetingParticipants {
namespace {

using platform::UnicodeText;

using WordSet = std::unordered_set<std::string_view>;

// Function-local statics: built once, on first use, thread-safe by the language's own rule.
const WordSet& noteTakerWords() {
    static const WordSet words{
        "notetaker", "notetakers", "otter.ai", "otterpilot", "fireflies.ai", "read.ai", "tl;dv",
        "tldv",      "meetgeek",   "fathom",   "sembly",     "circleback",   "avoma",   "supernormal",
    };
    return words;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> noteTakerPhrases{{
    {"note", "taker"},
    {"note", "takers"},
    {"meeting", "notes"},
}};

const WordSet& presentationLabels() {
    static const WordSet labels{
        "presentation",
        "your presentation",
        "演示",
        "你的演示",
        "您的演示",
        "簡報",
        "你的簡報",
        "您的簡報",
        "プレゼンテーション",
        "あなたのプレゼンテーション",
        "프레젠테이션",
        "내 프레젠테이션",
        "präsentation",
        "ihre präsentation",
        "deine präsentation",
        "présentation",
        "votre présentation",
        "presentación",
        "tu presentación",
        "su presentación",
        "apresentação",
        "sua apresentação",
        "presentazione",
        "la tua presentazione",
        "презентация",
        "ваша презентация",
    };
    return labels;
}

const WordSet& nameParticles() {
    static const WordSet particles{
        "van", "von", "der", "den",   "de", "da", "das", "do",  "dos", "del", "della", "di", "du",
        "la",  "le",  "bin", "binti", "al", "el", "ter", "ten", "zu",  "af",  "av",    "y",  "e",
    };
    return particles;
}

bool isSeparator(char32_t c) {
    return UnicodeText::isWhiteSpace(c) ||
           std::find(separators.begin(), separators.end(), c) != separators.end();
}

bool isCJKLetter(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Pieces of the text between code points that `cut` picks, as UTF-8, empty pieces dropped.
template <typename Cut> std::vector<std::string> split(std::string_view text, Cut cut) {
    std::vector<std::string> pieces;
    std::u32string piece;
    for (char32_t c : UnicodeText::codePoints(text)) {
        if (cut(c)) {
            if (!piece.empty())
                pieces.push_back(UnicodeText::utf8(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty())
        pieces.push_back(UnicodeText::utf8(piece));
    return pieces;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Lower case: a character that upper-casing changes and lower-casing does not.
bool startsLowerCaseLetter(const std::string& word) {
    if (!UnicodeText::isAlphabetic(UnicodeText::firstCodePoint(word)))
        return false;
    std::vector<std::string> characters = UnicodeText::graphemes(word);
    const std::string& first = characters.front();
    return UnicodeText::uppercased(first) != first && UnicodeText::lowercased(first) == first;
}

} // namespace

std::vector<std::string> words(std::string_view text) {
    return split(text, isSeparator);
}

std::string cjkLetters(std::string_view text) {
    std::u32string kept;
    for (char32_t c : UnicodeText::codePoints(text)) {
        if (isCJKLetter(c))
            kept.push_back(c);
    }
    return UnicodeText::utf8(kept);
}

bool isPresentation(std::string_view entry) {
    std::u32string text = UnicodeText::codePoints(trimmedText(entry));
    if (text.empty() || (text.back() != U')' && text.back() != U'\uFF09'))
        return false;
    std::size_t close = text.size() - 1;
    std::size_t open = close;
    while (open > 0) {
        --open;
        if (text[open] == U'(' || text[open] == U'\uFF08') {
            std::u32string inner = text.substr(open + 1, close - open - 1);
            auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
            while (!inner.empty() && blank(inner.front()))
                inner.erase(inner.begin());
            while (!inner.empty() && blank(inner.back()))
                inner.pop_back();
            std::string label = UnicodeText::lowercased(UnicodeText::utf8(inner));
            return presentationLabels().contains(label);
        }
    }
    return false;
}

bool isBot(std::string_view entry) {
    std::vector<std::string> pieces = words(UnicodeText::lowercased(entry));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (noteTakerWords().contains(pieces[i]))
            return true;
        if (i + 1 < pieces.size()) {
            for (const auto& [first, second] : noteTakerPhrases) {
                if (pieces[i] == first && pieces[i + 1] == second)
                    return true;
            }
        }
    }
    return false;
}

bool looksLikeSentence(std::string_view entry) {
    std::string text = trimmedText(entry);
    if (contains(text, "…") || contains(text, "..."))
        return true;
    std::u32string scalars = UnicodeText::codePoints(text);
    if (!scalars.empty()) {
        char32_t last = scalars.back();
        if (last == U'!' || last == U'?' || last == U'\uFF01' || last == U'\uFF1F' || last == U'\u3002')
            return true;
    }
    if (contains(text, "，") || contains(text, "。"))
        return true;

    std::vector<std::string> pieces = split(text, [](char32_t c) { return UnicodeText::isWhiteSpace(c); });
    // A last word long enough to be an ordinary word, not an abbreviation: "Smith Jr." stays a name.
    if (text.ends_with('.') && pieces.size() >= 3 && UnicodeText::graphemeCount(pieces.back()) - 1 >= 4)
        return true;
    if (pieces.size() >= 4) {
        int lowerCaseWords = 0;
        for (const std::string& word : pieces) {
            if (startsLowerCaseLetter(word) && !nameParticles().contains(UnicodeText::lowercased(word)))
                ++lowerCaseWords;
        }
        if (lowerCaseWords >= 2 || pieces.size() >= 7)
            return true;
    }
    return std::count_if(scalars.begin(), scalars.end(), isCJKLetter) > 10;
}

bool isPersonName(std::string_view entry) {
    return !isPresentation(entry) && !isBot(entry) && !looksLikeSentence(entry);
}

} // namespace corvanel::MeetingParticipants
