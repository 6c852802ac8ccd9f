#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The one tokenizer of search. The index, typed queries, find within a transcript and person names all go
// through it, so a query token equals an indexed token exactly when the two should match.
//
// A token is a comparable form of a word or of one character: case, diacritics and width are folded away
// and traditional Han becomes simplified. Scripts written without spaces between words (Han, kana, Thai,
// Lao, Khmer, Myanmar) are tokenized one character at a time; other letters and digits form words.
//
// Positions in ranges are UTF-8 byte offsets into the tokenized text, always on the boundaries of
// user-perceived characters.
namespace SearchText {

struct Range {
    std::size_t start = 0;
    std::size_t end = 0;

    auto operator<=>(const Range&) const = default;
};

struct Token {
    enum class Kind { word, character };

    std::string text;
    Range range;
    Kind kind = Kind::word;
    std::int64_t position = 0;

    bool operator==(const Token&) const = default;
};

// The tokens of a text in text order. Pure; callable from any thread.
std::vector<Token> tokens(std::string_view text);

// The folded text of one character, with traditional Han turned into simplified Han. The platform transform
// runs once per distinct character for the life of the process; later calls read a cache.
std::string foldHan(std::string_view character);

// Whether `tokens` takes the given character (one user-perceived character) as a token by itself.
bool isCharacterToken(std::string_view character);

// Whether any code point of the given character has the Unicode Alphabetic property.
bool hasAlphabeticScalar(std::string_view character);

// The text written into the full-text index for these tokens: their texts joined by blanks, with one
// `filler` standing in for every skipped position, so that the index sees each token at its own position
// and a skipped position stays a real gap for phrase and NEAR queries.
std::string indexedText(const std::vector<Token>& tokens);

// U+E000, a private-use character; the index tokenizer takes it as a token of its own.
inline constexpr std::string_view filler = "\xEE\x80\x80";

// The FTS5 tokenizer declaration under which the index splits `indexedText` into exactly the tokens it was
// made of. unicode61 by default ends a token at marks, symbols and format characters, which `tokens` keeps
// inside words (a Devanagari vowel sign, a circled letter) and inside characters (a combining mark, a
// joiner); letting those categories be token characters leaves the blank as the only separator that the
// indexed text holds. It goes into a table declaration in double quotes: tokenize="...".
inline constexpr std::string_view ftsTokenizer = "unicode61 remove_diacritics 0 categories 'L* N* Co M* So Sk Cf'";

} // namespace SearchText

} // namespace corvanel
