/*
 * Cuts text into folded tokens with byte ranges and positions, and writes tokens back out as the
 * text for the index. Pure ASCII input takes a simple byte loop; other input goes through
 * Tokenizer, which walks user-perceived characters, gathers letters and digits into words and
 * emits characters of unspaced scripts one by one. Punctuation between two such characters leaves
 * a hole in the positions, which indexedText fills. Folds of single characters sit in one cache
 * shared by all threads under a mutex.
 */
#include "CorvanelCore/Search/SearchText.h"

#include "Platform/Text/ScriptTransliteration.h"
#include "Platform/Text/UnicodeText.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace corvanel::SearchText {

namespace {

using platform::UnicodeText;

// Scripts written without spaces between words, by the first code point of a character.
bool isCharacterWise(char32_t c) {
    // The ranges also hold digits and punctuation of these scripts, so callers pair this test with
    // hasAlphabeticScalar: a Thai digit fails that one and becomes part of a word instead.
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2EBEF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1780 && c <= 0x17FF) ||
           (c >= 0x1000 && c <= 0x109F);
}

bool isLetterOrNumber(char32_t c) {
    return UnicodeText::isAlphabetic(c) || UnicodeText::isNumeric(c);
}

bool isHan(char32_t c) {
    return (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x20000 && c <= 0x2EBEF);
}

bool containsHan(std::string_view text) {
    for (char32_t scalar : UnicodeText::codePoints(text)) {
        if (isHan(scalar)) return true;
    }
    return false;
}

struct HanCache {
    std::mutex lock;
    std::unordered_map<std::string, std::string> folded;
};

HanCache& hanCache() {
    // Keys are single characters, so the cache stays small and is never trimmed.
    static HanCache cache;
    return cache;
}

bool isApostrophe(std::string_view character) {
    return character == "'" || character == "\u2019";
}

bool isASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool isASCIILetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isASCIILetterOrDigit(char c) {
    return isASCIILetter(c) || (c >= '0' && c <= '9');
}

// Most transcript lines are ASCII. There every byte is a character of its own (CR LF joins, but neither
// is a letter), no character is tokenized by itself, and the fold is lower-casing: words are the runs of
// letters and digits, an apostrophe with a letter after it staying inside one. The same tokens as the
// general path, without a trip through the character breaks and the fold.
std::vector<Token> asciiTokens(std::string_view text) {
    std::vector<Token> tokens;
    std::int64_t position = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isASCIILetterOrDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        std::string word;
        while (i < text.size()) {
            char c = text[i];
            if (isASCIILetterOrDigit(c)) {
                word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
                ++i;
            } else if (c == '\'' && i + 1 < text.size() && isASCIILetter(text[i + 1])) {
                // Leaves the apostrophe out of the word but inside its range: "don't" becomes
                // "dont" with range 0 to 5.
                ++i;
            } else {
                break;
            }
        }
        tokens.push_back(Token{std::move(word), Range{start, i}, Token::Kind::word, position++});
    }
    return tokens;
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    std::vector<Token> run() {
        auto bounds = UnicodeText::graphemeBoundaries(text_);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            std::size_t start = bounds[i];
            std::size_t end = bounds[i + 1];
            std::string_view character = text_.substr(start, end - start);
            char32_t first = UnicodeText::firstCodePoint(character);

            if (isCharacterWise(first) && hasAlphabeticScalar(character)) {
                // The pending word comes earlier in the text, so it must be pushed and take its
                // position before this character does.
                if (wordStart_) finishWord(start);
                // Only punctuation between two character tokens skips a position: "中、文" gives
                // positions 0 and 2, "中 文" gives 0 and 1. A phrase therefore doesn't run across a
                // punctuation mark, while a blank doesn't part the characters.
                if (punctuationSeen_ && !tokens_.empty() && tokens_.back().kind == Token::Kind::character) {
                    ++position_;
                }
                tokens_.push_back(Token{foldHan(character), Range{start, end}, Token::Kind::character, position_});
                ++position_;
                punctuationSeen_ = false;
                continue;
            }
            if (isLetterOrNumber(first)) {
                if (!wordStart_) wordStart_ = start;
                buffer_.append(character);
                continue;
            }
            // The character after the apostrophe ends at bounds[i + 2]; without one the apostrophe
            // ends the word like other punctuation.
            if (isApostrophe(character) && wordStart_ && i + 2 < bounds.size()) {
                std::string_view next = text_.substr(end, bounds[i + 2] - end);
                // A digit after the apostrophe ends the word: "a'1" is two words, "90's" one.
                if (UnicodeText::isAlphabetic(UnicodeText::firstCodePoint(next))) continue;
            }
            if (wordStart_) finishWord(start);
            if (!UnicodeText::isWhiteSpace(first)) punctuationSeen_ = true;
        }
        // No separator follows a word that reaches the end of the text, so it is closed here.
        if (wordStart_) finishWord(text_.size());
        return std::move(tokens_);
    }

private:
    // Folds the whole buffered word at once, then keeps only the characters that begin with a
    // letter or number. If none remain, no token is pushed and neither the position nor
    // punctuationSeen_ changes. The buffer and the start are reset in both cases, ready for the
    // next word.
    void finishWord(std::size_t end) {
        std::string folded = UnicodeText::folded(buffer_);
        std::string kept;
        auto bounds = UnicodeText::graphemeBoundaries(folded);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            std::string_view character = std::string_view(folded).substr(bounds[i], bounds[i + 1] - bounds[i]);
            if (isLetterOrNumber(UnicodeText::firstCodePoint(character))) kept.append(character);
        }
        if (!kept.empty()) {
            tokens_.push_back(Token{std::move(kept), Range{*wordStart_, end}, Token::Kind::word, position_});
            ++position_;
            punctuationSeen_ = false;
        }
        buffer_.clear();
        wordStart_.reset();
    }

    std::string_view text_;
    std::vector<Token> tokens_;
    std::int64_t position_ = 0;
    // The word in progress, not yet folded and without its apostrophes; wordStart_ is set exactly
    // while a word is open.
    std::string buffer_;
    std::optional<std::size_t> wordStart_;
    // Whether a separator other than white space came since the last token; pushing a token clears
    // it.
    bool punctuationSeen_ = false;
};

} // namespace

std::vector<Token> tokens(std::string_view text) {
    if (isASCII(text)) return asciiTokens(text);
    return Tokenizer(text).run();
}

std::string foldHan(std::string_view character) {
    std::string key(character);
    HanCache& cache = hanCache();
    {
        std::lock_guard guard(cache.lock);
        if (auto found = cache.folded.find(key); found != cache.folded.end()) return found->second;
    }
    // Computed outside the lock: two threads folding the same character at once store the same value.
    std::string folded = UnicodeText::folded(character);
    if (containsHan(folded)) {
        // When the conversion gives no result, the plain fold is kept.
        if (auto simplified = platform::ScriptTransliteration::convert(folded, platform::ScriptTransliteration::Direction::traditionalToSimplified)) folded = std::move(*simplified);
    }
    // Keeps a character whose fold is empty from becoming a token without text.
    if (folded.empty()) folded = key;
    {
        std::lock_guard guard(cache.lock);
        // Leaves the entry alone if another thread stored it first.
        cache.folded.emplace(key, folded);
    }
    return folded;
}

bool isCharacterToken(std::string_view character) {
    return isCharacterWise(UnicodeText::firstCodePoint(character)) && hasAlphabeticScalar(character);
}

bool hasAlphabeticScalar(std::string_view character) {
    for (char32_t scalar : UnicodeText::codePoints(character)) {
        if (UnicodeText::isAlphabetic(scalar)) return true;
    }
    return false;
}

std::string indexedText(const std::vector<Token>& tokens) {
    std::string text;
    std::int64_t expected = 0;
    auto emit = [&text](std::string_view item) {
        if (!text.empty()) text.push_back(' ');
        text.append(item);
    };
    for (const Token& token : tokens) {
        // Expects ascending positions. Tokens at 0 and 2 come out as the first text, one filler
        // and the second text; a first token at position 1 would get a filler before it.
        for (; expected < token.position; ++expected) emit(filler);
        emit(token.text);
        expected = token.position + 1;
    }
    return text;
}

} // namespace corvanel::SearchText
