#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::platform {

// Word boundaries of a text by the Unicode word-break rules, with dictionaries for the scripts written
// without spaces (Chinese, Japanese, Thai, Khmer, ...). Thread-safe.
class WordBreaks {
public:
    struct Segment {
        std::size_t begin = 0; // byte offset into the text
        std::size_t end = 0;   // one past the last byte
        // The piece is a word (letters, numbers, kana or ideographs), not spaces or punctuation.
        bool isWord = false;
        bool operator==(const Segment&) const = default;
    };

    // Every piece between two boundaries, in order; together they cover the whole text.
    // `localeIdentifier` tunes the dictionaries ("" is the root locale, fine for mixed text).
    static std::vector<Segment> segments(std::string_view text, const std::string& localeIdentifier = {});
    // The texts of the pieces that are words, in order.
    static std::vector<std::string> words(std::string_view text, const std::string& localeIdentifier = {});
};

} // namespace corvanel::platform
