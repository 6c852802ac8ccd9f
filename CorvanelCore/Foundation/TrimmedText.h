#pragma once

#include <string>
#include <string_view>

namespace corvanel {

// The text without the white space and line breaks at its two ends (every code point with the Unicode
// White_Space property: blanks, tabs, line and paragraph separators, no-break and ideographic spaces).
// What people type and what applications show often carries such edges; names and words are compared
// without them.
std::string trimmedText(std::string_view text);

// The text with every run of white space (as above: blanks, tabs, line breaks) made one blank, and none at
// either end: the one-line form of a text.
std::string collapsedWhitespace(std::string_view text);

} // namespace corvanel
