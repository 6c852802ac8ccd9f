#include "Platform/Text/TextPattern.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using corvanel::platform::TextPattern;

namespace {

using TextPieces = std::vector<std::string_view>;

TEST(TextPattern, PiecesMatchesAndFindingKeepTheInputsBytes) {
    struct Case {
        const char* pattern;
        std::string text;
        TextPieces split;
        TextPieces matches;
    };
    const Case cases[] = {
        // Offsets are bytes of the UTF-8 input, after a letter of two bytes too.
        {"[0-9]+", "ab12é3", {"ab", "12", "é", "3"}, {"12", "3"}},
        {"[0-9]+", "abc", {"abc"}, {}},
        {"[0-9]+", "", {}, {}},
        // Empty matches make no pieces.
        {"x*", "axb", {"a", "x", "b"}, {"x"}},
        // Ill-formed UTF-8 is matched as U+FFFD, and its piece is the input's own byte.
        {"\\x{FFFD}", "a\xFF" "b", {"a", "\xFF", "b"}, {"\xFF"}},
    };
    for (const Case& row : cases) {
        const TextPattern pattern(row.pattern);
        EXPECT_EQ(pattern.split(row.text), row.split) << row.pattern << " in " << row.text;
        EXPECT_EQ(pattern.matches(row.text), row.matches) << row.pattern << " in " << row.text;
        EXPECT_EQ(pattern.findsMatch(row.text), !row.matches.empty()) << row.pattern << " in " << row.text;
    }
    EXPECT_THROW(TextPattern("(unclosed"), std::invalid_argument);
}

} // namespace
