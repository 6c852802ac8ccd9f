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

// Works on user-perceived characters, as the participant lists show them: a character is a separator when
// its first code point is white space or when it is one of the separators by itself.
bool isSeparator(const std::string& character) {
    std::u32string scalars = UnicodeText::codePoints(character);
    if (scalars.empty())
        return false;
    if (UnicodeText::isWhiteSpace(scalars.front()))
        return true;
    return scalars.size() == 1 &&
           std::find(separators.begin(), separators.end(), scalars.front()) != separators.end();
}

bool isWhiteSpaceCharacter(const std::string& character) {
    return !character.empty() && UnicodeText::isWhiteSpace(UnicodeText::firstCodePoint(character));
}

bool isCJKLetter(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Pieces of the text between the characters that `cut` picks, empty pieces dropped.
template <typename Cut> std::vector<std::string> split(std::string_view text, Cut cut) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const std::string& character : UnicodeText::graphemes(text)) {
        if (cut(character)) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += character;
        }
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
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
    std::vector<std::string> characters = UnicodeText::graphemes(trimmedText(entry));
    if (characters.empty() || (characters.back() != ")" && characters.back() != "）"))
        return false;
    std::size_t close = characters.size() - 1;
    for (std::size_t open = close; open-- > 0;) {
        if (characters[open] != "(" && characters[open] != "（")
            continue;
        std::string inner;
        for (std::size_t i = open + 1; i < close; ++i)
            inner += characters[i];
        std::size_t first = inner.find_first_not_of(" \t");
        std::size_t last = inner.find_last_not_of(" \t");
        std::string label =
            first == std::string::npos ? std::string() : inner.substr(first, last - first + 1);
        return presentationLabels().contains(UnicodeText::lowercased(label));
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
    std::vector<std::string> characters = UnicodeText::graphemes(text);
    if (!characters.empty()) {
        const std::string& last = characters.back();
        if (last == "!" || last == "?" || last == "！" || last == "？" || last == "。")
            return true;
    }
    if (contains(text, "，") || contains(text, "。"))
        return true;

    std::vector<std::string> pieces = split(text, isWhiteSpaceCharacter);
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
    std::u32string scalars = UnicodeText::codePoints(text);
    return std::count_if(scalars.begin(), scalars.end(), isCJKLetter) > 10;
}

bool isPersonName(std::string_view entry) {
    return !isPresentation(entry) && !isBot(entry) && !looksLikeSentence(entry);
}

} // namespace corvanel::MeetingParticipants
