#include "CorvanelCore/Transcript/EchoReference.h"

#include "CorvanelCore/Transcript/TranscriptText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace corvanel {

namespace {

using platform::UnicodeText;
// The order of the sets: shorter texts first, texts of one length by their bytes. Any strict order serves a
// set, and this one compares the short texts that characters, pairs and words are as single integers.
struct TextOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        if (a.size() != b.size())
            return a.size() < b.size();
        if (a.size() <= sizeof(std::uint64_t)) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a.data(), a.size());
            std::memcpy(&y, b.data(), b.size());
            return __builtin_bswap64(x) < __builtin_bswap64(y);
        }
        return std::memcmp(a.data(), b.data(), a.size()) < 0;
    }
};

// A set of texts: sorted in text order, without repeats.
using Set = std::vector<std::string>;

Set setOf(std::vector<std::string> texts) {
    // Sorting places, then moving each text once, costs less than moving texts around while sorting.
    std::vector<std::uint32_t> order(texts.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&texts](std::uint32_t a, std::uint32_t b) {
        return TextOrder{}(texts[a], texts[b]);
    });
    Set set;
    set.reserve(texts.size());
    for (std::uint32_t i : order)
        if (set.empty() || set.back() != texts[i])
            set.push_back(std::move(texts[i]));
    return set;
}

bool holds(const Set& set, const std::string& text) {
    return std::binary_search(set.begin(), set.end(), text, TextOrder{});
}

// Pairs of tokens are joined by the unit separator, which no token holds, so "a b"+"c" never equals "a"+"b c".
constexpr std::string_view tokenSeparator = "\x1F";

std::vector<std::string> comparableCharacters(std::string_view text) {
    return UnicodeText::graphemes(TranscriptText::comparableText(text));
}

Set bigramsOf(const std::vector<std::string>& characters) {
    std::vector<std::string> bigrams;
    if (characters.size() == 1)
        bigrams.push_back(characters.front());
    if (characters.size() > 1)
        bigrams.reserve(characters.size() - 1);
    for (std::size_t i = 0; i + 1 < characters.size(); ++i)
        bigrams.push_back(characters[i] + characters[i + 1]);
    return setOf(std::move(bigrams));
}

std::vector<std::string> pairsOf(const std::vector<std::string>& texts, std::string_view separator) {
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        std::string pair = texts[i];
        pair += separator;
        pair += texts[i + 1];
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// A single token is its own fingerprint; longer texts are fingerprinted by their neighbouring pairs.
Set tokenFingerprint(const std::vector<std::string>& tokens, const Set& pairs) {
    if (tokens.size() == 1)
        return Set{tokens.front()};
    return pairs;
}

bool overlapsMostly(const Set& a, const Set& b) {
    if (a.empty() || b.empty())
        return false;
    std::size_t common = 0;
    TextOrder before;
    for (auto x = a.begin(), y = b.begin(); x != a.end() && y != b.end();) {
        if (before(*x, *y)) {
            ++x;
        } else if (before(*y, *x)) {
            ++y;
        } else {
            ++common;
            ++x;
            ++y;
        }
    }
    std::size_t either = a.size() + b.size() - common;
    return static_cast<double>(common) / static_cast<double>(either) > 0.5;
}

// NaN starts sort first, so the order stays a strict weak one whatever the recogniser produced.
double orderKey(double value) { return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value; }

bool containsRun(const std::vector<std::string>& haystack, const std::vector<std::string>& run) {
    return std::search(haystack.begin(), haystack.end(), run.begin(), run.end()) != haystack.end();
}

std::string joinedWords(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            result += separator;
        result += texts[i];
    }
    return result;
}

// A long line is an echo when most of its neighbouring pairs occur, in that order, in the nearby system speech.
bool followsOrder(const std::vector<std::string>& own, const std::vector<const EchoReference::Entry*>& candidates,
                  bool tokens, std::string_view separator) {
    std::vector<std::string> all;
    for (const EchoReference::Entry* entry : candidates) {
        const std::vector<std::string>& pieces = tokens ? entry->tokens : entry->words;
        all.insert(all.end(), pieces.begin(), pieces.end());
    }
    Set reference = setOf(pairsOf(all, separator));
    std::vector<std::string> pairs = pairsOf(own, separator);
    std::size_t found = 0;
    for (const std::string& pair : pairs)
        found += holds(reference, pair) ? 1 : 0;
    return static_cast<double>(found) >= 0.6 * static_cast<double>(pairs.size());
}

// A short reply is an echo when a system line holds it, unless it is an acknowledgement that the user may
// well have said over a longer system line.
bool holdsShortLine(const std::vector<std::string>& own, const std::vector<const EchoReference::Entry*>& candidates,
                    bool tokens, std::string_view separator, std::size_t allowance) {
    bool acknowledgement = TranscriptText::acknowledgements().contains(joinedWords(own, separator));
    for (const EchoReference::Entry* entry : candidates) {
        const std::vector<std::string>& pieces = tokens ? entry->tokens : entry->words;
        if (pieces.size() < own.size() || !containsRun(pieces, own))
            continue;
        if (!acknowledgement || pieces.size() <= own.size() + allowance)
            return true;
    }
    return false;
}

} // namespace

EchoReference EchoReference::build(const std::vector<Utterance>& lines) {
    std::vector<const Utterance*> finals;
    for (const Utterance& line : lines)
        if (line.isFinal)
            finals.push_back(&line);
    std::stable_sort(finals.begin(), finals.end(), [](const Utterance* a, const Utterance* b) {
        return orderKey(a->start) < orderKey(b->start);
    });

    EchoReference reference;
    reference.entries.reserve(finals.size());
    for (const Utterance* line : finals) {
        Entry entry;
        entry.start = line->start;
        entry.end = std::max(line->start, line->end);
        entry.characters = comparableCharacters(line->text);
        entry.bigrams = bigramsOf(entry.characters);
        entry.words = TranscriptText::comparableWords(line->text);
        entry.tokens = TranscriptText::matchTokens(line->text);
        entry.tokenPairs = setOf(pairsOf(entry.tokens, tokenSeparator));
        reference.longestDuration = std::max(reference.longestDuration, entry.end - entry.start);
        reference.entries.push_back(std::move(entry));
    }
    return reference;
}

std::vector<const EchoReference::Entry*> EchoReference::candidates(const Utterance& line) const {
    double lineStart = line.start;
    double lineEnd = std::max(line.start, line.end);
    // Entries are sorted by start: everything from `before` on starts too late to reach the window, and an
    // entry starting earlier than the longest line before the window ends before it.
    auto before = std::lower_bound(entries.begin(), entries.end(), lineEnd + 1.5,
                                   [](const Entry& entry, double limit) { return orderKey(entry.start) < limit; });
    double earliest = lineStart - 1.5 - longestDuration;
    std::vector<const Entry*> found;
    for (auto it = before; it != entries.begin();) {
        --it;
        if (it->start < earliest)
            break;
        if (it->end > lineStart - 1.5)
            found.push_back(&*it);
    }
    std::reverse(found.begin(), found.end());
    return found;
}

bool EchoReference::isEcho(const Utterance& line) const {
    if (entries.empty())
        return false;
    std::vector<const Entry*> near = candidates(line);
    if (near.empty())
        return false;

    double lineStart = line.start;
    double lineEnd = std::max(line.start, line.end);
    double lineDuration = std::max(lineEnd - lineStart, 0.1);

    std::vector<std::string> characters = comparableCharacters(line.text);
    bool isCJK = std::any_of(characters.begin(), characters.end(),
                             [](const std::string& character) { return TranscriptText::containsCJK(character); });
    std::vector<std::string> tokens;
    Set fingerprint;
    if (isCJK) {
        tokens = TranscriptText::matchTokens(line.text);
        fingerprint = tokenFingerprint(tokens, setOf(pairsOf(tokens, tokenSeparator)));
    } else {
        fingerprint = bigramsOf(characters);
    }

    double covered = 0;
    for (const Entry* entry : near) {
        double shared = std::min(entry->end, lineEnd) - std::max(entry->start, lineStart);
        double entryDuration = std::max(entry->end - entry->start, 0.1);
        if (shared > 0.5 * std::min(entryDuration, lineDuration)) {
            bool matches = isCJK ? overlapsMostly(fingerprint, tokenFingerprint(entry->tokens, entry->tokenPairs))
                                 : overlapsMostly(fingerprint, entry->bigrams);
            if (matches)
                return true;
        }
        if (shared > 0)
            covered += shared;
    }
    if (covered / lineDuration < 0.5)
        return false;
    if (characters.empty())
        return true;

    if (isCJK) {
        if (tokens.empty())
            return false;
        if (tokens.size() >= 4)
            return followsOrder(tokens, near, true, tokenSeparator);
        return holdsShortLine(tokens, near, true, "", 2);
    }
    std::vector<std::string> words = TranscriptText::comparableWords(line.text);
    if (words.empty())
        return false;
    if (words.size() >= 4)
        return followsOrder(words, near, false, " ");
    return holdsShortLine(words, near, false, " ", 1);
}

} // namespace corvanel
